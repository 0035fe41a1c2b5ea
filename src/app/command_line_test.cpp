#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "testing/faulty_file_system.h"
#include "testing/temp_dir.h"

namespace qv {
namespace {

TEST(AnalizKomStroki, OnlyOneNonEmptyArgumentNamesAFile) {
  struct Case {
    std::vector<std::filesystem::path> args;
    std::filesystem::path file1;
  } cases[] = {
      {{"quorvast"}, ""},
      {{"quorvast", "site.css"}, "site.css"},
      {{"quorvast", " ../a b.css "}, " ../a b.css "},  // verbatim: not trimmed or resolved
      {{"quorvast", "-h"}, "-h"},                      // options are looked for elsewhere
      {{"quorvast", ""}, ""},
      {{"quorvast", "a.css", "b.css"}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) {
    ProgramState state{{}, TextEncoding::Utf8(), SystemFileSystem()};
    AnalizKomStroki(c.args, state);
    EXPECT_EQ(state.files.FILE1, c.file1) << c.args.size() << " arguments";
  }
}

// QUORVAST_KERNEL's value picks a kernel by its exact name; unset or empty, the fastest;
// anything else is a message naming the value.
TEST(KernelFromEnvironment, ExactNamesOfKernelsThatRunHere) {
  struct Case {
    const char* value;
    std::optional<FlattenKernel> kernel;  // nothing: a message
  } cases[] = {
      {nullptr, FastestKernel()},
      {"", FastestKernel()},
      {"scalar", FlattenKernel::kScalar},
      {"words", FlattenKernel::kWords},
      {"SCALAR", std::nullopt},
      {" words", std::nullopt},
      {"avx", std::nullopt},
      {"scalar=1", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::string value = c.value ? c.value : "(unset)";
    const auto chosen = KernelFromEnvironment(c.value);
    if (c.kernel) {
      ASSERT_TRUE(std::holds_alternative<FlattenKernel>(chosen)) << value;
      EXPECT_EQ(std::get<FlattenKernel>(chosen), *c.kernel) << value;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(chosen)) << value;
      EXPECT_NE(std::get<std::string>(chosen).find("«" + value + "»"), std::string::npos)
          << std::get<std::string>(chosen);
    }
  }
  // Every kernel that runs here is chosen by its name; one that does not is a message.
  for (FlattenKernel kernel : {FlattenKernel::kAvx512, FlattenKernel::kAvx2, FlattenKernel::kSsse3,
                               FlattenKernel::kSse2, FlattenKernel::kWords}) {
    const std::string name(KernelName(kernel));
    const auto chosen = KernelFromEnvironment(name.c_str());
    EXPECT_EQ(std::holds_alternative<FlattenKernel>(chosen), KernelRunsHere(kernel)) << name;
    if (!KernelRunsHere(kernel)) continue;
    EXPECT_EQ(std::get<FlattenKernel>(chosen), kernel) << name;
  }
}

// Works in `dir` for as long as it lives, as a program started there would.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Only a lone argument spelt exactly as an option, with nothing on disk under that name,
// asks for the usage or the version; anything else stays a file name.
TEST(FindOption, LoneSpellingWithNothingOnDisk) {
  qv::testkit::TempDir dir;
  InFolder in(dir.path());
  struct Case {
    std::vector<std::filesystem::path> args;
    Option option;
  } cases[] = {
      {{"quorvast", "--help"}, Option::kHelp},
      {{"quorvast", "-h"}, Option::kHelp},
      {{"quorvast", "--version"}, Option::kVersion},
#ifdef _WIN32
      {{"quorvast", "/?"}, Option::kHelp},
#else
      {{"quorvast", "/?"}, Option::kNone},  // a name like any other on POSIX
#endif
      {{"quorvast", "-x"}, Option::kNone},
      {{"quorvast", "--foo"}, Option::kNone},
      {{"quorvast", "--HELP"}, Option::kNone},
      {{"quorvast", "-help"}, Option::kNone},
      {{"quorvast", "--help "}, Option::kNone},
      {{"quorvast", "-v"}, Option::kNone},
      {{"quorvast", ""}, Option::kNone},
      {{"quorvast", "--help", "--version"}, Option::kNone},  // two arguments: the window
      {{"quorvast"}, Option::kNone},
      {{}, Option::kNone},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FindOption(c.args, SystemFileSystem()), c.option)
        << (c.args.size() > 1 ? c.args[1].string() : std::to_string(c.args.size()));
  }
}

// A file, a folder or a link that stands under an option's name keeps it a file name, and
// so does a name that cannot be looked at.
TEST(FindOption, WhatStandsOnDiskIsAFileName) {
  qv::testkit::TempDir dir;
  InFolder in(dir.path());
  qv::testkit::WriteFile(dir / "--help", "a\n");
  std::filesystem::create_directory(dir / "--version");
  EXPECT_EQ(
      FindOption(std::vector<std::filesystem::path>{"quorvast", "--help"}, SystemFileSystem()),
      Option::kNone);
  EXPECT_EQ(
      FindOption(std::vector<std::filesystem::path>{"quorvast", "--version"}, SystemFileSystem()),
      Option::kNone);
#ifndef _WIN32
  std::filesystem::create_symlink("nowhere", dir / "-h");  // dangling
  EXPECT_EQ(FindOption(std::vector<std::filesystem::path>{"quorvast", "-h"}, SystemFileSystem()),
            Option::kNone);
#endif
  std::filesystem::remove(dir / "--help");
  qv::testkit::FaultyFileSystem failing(1, std::make_error_code(std::errc::permission_denied));
  EXPECT_EQ(FindOption(std::vector<std::filesystem::path>{"quorvast", "--help"}, failing),
            Option::kNone);
  EXPECT_EQ(failing.calls().size(), 1u);
  EXPECT_EQ(
      FindOption(std::vector<std::filesystem::path>{"quorvast", "--help"}, SystemFileSystem()),
      Option::kHelp);
}

// The usage names every way to start the program.
TEST(FindOption, UsageNamesEveryWayToStart) {
  const std::string usage = UsageText();
  for (const char* part : {"quorvast ФАЙЛ", "ФАЙЛ.bak", "--help", "-h", "--version", "Код выхода"})
    EXPECT_NE(usage.find(part), std::string::npos) << part;
#ifdef _WIN32
  EXPECT_NE(usage.find("/?"), std::string::npos);
#endif
  EXPECT_EQ(usage.back(), '\n');
}

}  // namespace
}  // namespace qv
