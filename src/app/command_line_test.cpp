#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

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
      {{"quorvast", "-h"}, "-h"},                      // there are no options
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

}  // namespace
}  // namespace qv
