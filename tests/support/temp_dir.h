#pragma once
#include <string>

namespace tovr::test {

/// A fresh folder under the system's temporary folder, removed with everything in it on
/// destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  /// path()/name as a UTF-8 path and as a UTF-16 text.
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::u16string file16(const std::string& name) const;

 private:
  std::string path_;
};

/// Whole file contents, or throws std::runtime_error.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace tovr::test
