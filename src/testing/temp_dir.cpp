#include "testing/temp_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

namespace qv::testkit {

TempDir::TempDir() {
  std::random_device rd;
  const auto base = std::filesystem::temp_directory_path();
  for (;;) {
    path_ = base / ("quorvast-test-" + std::to_string(rd()));
    // False means that the name is already taken, so another number is tried; other errors throw
    // and so end the loop.
    if (std::filesystem::create_directory(path_)) break;
  }
}

TempDir::~TempDir() {
  // Errors go into `ec`, as a destructor must not throw.
  std::error_code ec;
  // Give back write permission anywhere a test took it away (to folders; on Windows,
  // where read-only files cannot be deleted, to files too), then remove everything.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Changing permissions follows links and could reach a file outside the folder.
    if (it->is_symlink(ec)) continue;
#ifdef _WIN32
    const bool restore = true;
#else
    const bool restore = it->is_directory(ec);
#endif
    if (restore)
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& name, const std::string& content) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << content;
  ASSERT_TRUE(out.good()) << name;
}

std::string ReadFile(const std::filesystem::path& name) {
  std::ifstream in(name, std::ios::binary);
  EXPECT_TRUE(in.good()) << "cannot read " << name;
  std::ostringstream s;
  // An empty file sets the fail bit of `s`, but the result is still an empty string.
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::filesystem::path& name) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::symlink_status(name, ec));
}

}  // namespace qv::testkit
