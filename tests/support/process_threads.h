#pragma once
// The system threads this process has now (the entries of /proc/self/task): tests that a piece
// of work holds no thread, or that a thread it started is gone, compare two counts.
#include <dirent.h>

namespace tovr::test {

inline int threads_of_this_process() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
  }
  return count;
}

}  // namespace tovr::test
