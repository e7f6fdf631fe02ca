/*
 * Makes and removes TempDir's folders, and reads and writes whole files as raw bytes, throwing
 * std::runtime_error on failure.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/text.h"

namespace tovr::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tovr-test-XXXXXX").string();
  // mkdtemp overwrites the XXXXXX in pattern's own buffer, so pattern then names the created
  // folder.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::filesystem::remove_all(path_, ec);
}

std::u16string TempDir::file16(const std::string& name) const {
  return from_system_utf8(file(name));
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a file that failed to open is reported too.
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace tovr::test
