#include "testing/replacement_state.h"

#include <algorithm>

#include "testing/temp_dir.h"

namespace qv::testkit {

::testing::AssertionResult Holds(const std::filesystem::path& name, const std::string& content) {
  if (!Exists(name)) return ::testing::AssertionFailure() << name << " is missing";
  const std::string actual = ReadFile(name);
  if (actual == content) return ::testing::AssertionSuccess();
  // Stops at the end of the shorter string, so when one is the start of the other the reported
  // byte is the shorter length.
  const auto diff = std::mismatch(actual.begin(), actual.end(), content.begin(), content.end());
  return ::testing::AssertionFailure()
         << name << " holds " << actual.size() << " bytes instead of " << content.size()
         << ", first different at byte " << (diff.first - actual.begin());
}

void LayOut(const FileNames& names, const Contents& contents) {
  // All three go first, so leftovers of an earlier run cannot pass for results of the next one.
  for (const std::filesystem::path& name : {names.FILE1, names.FILE2, names.FILE3})
    std::filesystem::remove(name);
  WriteFile(names.FILE1, contents.text);
  if (contents.old_backup) WriteFile(names.FILE3, *contents.old_backup);
}

std::string SeveralChunksText() {
  std::string text;
  for (int i = 0; text.size() < 1200 * 1024; ++i)
    text += "\t.rule-" + std::to_string(i) + " {  margin:  0;\t}  \r\n";
  // Vertical tabs are white space but no line end, so 2.5 MiB of them stay one line's tail until
  // the "\n" shows that they must be trimmed.
  text += "last words" + std::string(2560 * 1024, '\v') + "\n";
  for (int i = 0; text.size() < 4096 * 1024; ++i) text += "  var x" + std::to_string(i) + ";\n";
  return text;
}

void ExpectLeftAfter(Step step, const FileNames& names, const Contents& contents,
                     bool temporary_may_remain) {
  // Without an old backup, the right state is that no backup exists.
  auto expect_old_backup = [&] {
    if (contents.old_backup) {
      EXPECT_TRUE(Holds(names.FILE3, *contents.old_backup)) << "the old backup changed";
    } else {
      EXPECT_FALSE(Exists(names.FILE3)) << "a backup appeared";
    }
  };
  switch (step) {
    case Step::kConvert:
      EXPECT_TRUE(Holds(names.FILE1, contents.text)) << "the file changed";
      expect_old_backup();
      // When it may remain, its content is not checked either, as the write can have stopped
      // anywhere.
      if (!temporary_may_remain) {
        EXPECT_FALSE(Exists(names.FILE2)) << "the failed temporary file is left";
      }
      break;
    case Step::kRemoveBackup:
      EXPECT_TRUE(Holds(names.FILE1, contents.text)) << "the file changed";
      expect_old_backup();
      EXPECT_TRUE(Holds(names.FILE2, contents.flat));
      break;
    case Step::kRenameToBackup:
      EXPECT_TRUE(Holds(names.FILE1, contents.text)) << "the file changed";
      EXPECT_FALSE(Exists(names.FILE3)) << "the old backup is still there";
      EXPECT_TRUE(Holds(names.FILE2, contents.flat));
      break;
    case Step::kRenameToFile:
      // Between the two renames nothing stands at the file's name; the old content is only in the
      // backup and the new only in the temporary file.
      EXPECT_FALSE(Exists(names.FILE1));
      EXPECT_TRUE(Holds(names.FILE3, contents.text)) << "the content is not in the backup";
      EXPECT_TRUE(Holds(names.FILE2, contents.flat));
      break;
    case Step::kAfterRenames:
      ExpectConverted(names, contents);
      break;
  }
}

void ExpectConverted(const FileNames& names, const Contents& contents) {
  EXPECT_TRUE(Holds(names.FILE1, contents.flat));
  EXPECT_TRUE(Holds(names.FILE3, contents.text));
  EXPECT_FALSE(Exists(names.FILE2));
}

}  // namespace qv::testkit
