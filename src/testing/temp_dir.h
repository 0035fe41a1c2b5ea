// A temporary folder for tests that work on real files.
#pragma once

#include <filesystem>
#include <string>

namespace qv::testkit {

// Makes a fresh folder under the system's temporary folder; removes it with its content.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // Returns the folder.
  const std::filesystem::path& path() const { return path_; }
  // Returns the name `leaf` inside the folder.
  std::filesystem::path operator/(const std::string& leaf) const { return path_ / leaf; }

 private:
  std::filesystem::path path_;
};

// Writes `content` into `name`, replacing it.
void WriteFile(const std::filesystem::path& name, const std::string& content);
// Returns the content of `name`; fails the test if it cannot be read.
std::string ReadFile(const std::filesystem::path& name);
// Returns whether anything, a dangling link included, stands at `name`.
bool Exists(const std::filesystem::path& name);

}  // namespace qv::testkit
