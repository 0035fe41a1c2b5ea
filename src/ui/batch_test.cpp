#include "ui/batch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "ui/help.h"
#include "ui/ui_texts.h"

namespace qv::ui {
namespace {

using qv::testkit::Exists;
using qv::testkit::ReadFile;
using qv::testkit::TempDir;
using qv::testkit::WriteFile;

// A toolkit stand-in that answers the dialog with fixed names and records the rest.
class FakeView : public BatchView {
 public:
  explicit FakeView(std::vector<std::filesystem::path> chosen) : chosen_(std::move(chosen)) {}
  std::vector<std::filesystem::path> ChooseFiles() override { return chosen_; }
  void SetLoadCaption(std::string_view utf8) override {
    events.push_back("caption:" + std::string(utf8));
  }
  void ShowWarning(std::string_view utf8) override {
    events.push_back("warning");
    warning = utf8;
  }
  std::vector<std::string> events;
  std::string warning;

 private:
  std::vector<std::filesystem::path> chosen_;
};

class Batch : public ::testing::Test {
 protected:
  TempDir dir_;
  FileNames files_;
  TextEncoding encoding_ = TextEncoding::Utf8();
  ConversionContext context_{encoding_, SystemFileSystem()};
};

TEST_F(Batch, CancelChangesNothing) {
  FakeView view({});
  BatchResult r = OPENFILE(files_, context_, view);
  EXPECT_EQ(r.chosen, 0u);
  EXPECT_TRUE(view.events.empty());
}

TEST_F(Batch, ConvertsEveryFileInTheDialogsOrder) {
  std::vector<std::filesystem::path> names = {dir_ / "c.css", dir_ / "a.js", dir_ / "b.htm"};
  for (const auto& n : names) WriteFile(n, " x \n y ");
  // The same file twice: the second conversion must see the first one's result.
  names.push_back(dir_ / "c.css");
  FakeView view(names);
  BatchResult r = OPENFILE(files_, context_, view);
  EXPECT_EQ(r.converted, 4u);
  EXPECT_FALSE(r.warning);
  EXPECT_EQ(ReadFile(dir_ / "a.js"), "xy");
  EXPECT_EQ(ReadFile(dir_ / "a.js.bak"), " x \n y ");
  EXPECT_EQ(ReadFile(dir_ / "c.css.bak"), "xy");
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"caption:Ждите...", "caption:Загрузить\nфайлы"}));
}

TEST_F(Batch, FailureStopsTheBatchAndIsShown) {
  const auto first = dir_ / "1.css", second = dir_ / "2.css", third = dir_ / "3.css";
  WriteFile(first, " a ");
  WriteFile(third, " c ");  // the second does not exist
  FakeView view({first, second, third});
  BatchResult r = OPENFILE(files_, context_, view);
  EXPECT_EQ(r.converted, 1u);
  EXPECT_EQ(ReadFile(first), "a");
  EXPECT_EQ(ReadFile(third), " c ");
  EXPECT_FALSE(Exists(dir_ / "3.css.bak"));
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"caption:Ждите...", "caption:Загрузить\nфайлы", "warning"}));
  EXPECT_NE(
      view.warning.find("Не удалось преобразовать \"" + second.string() + "\": нет такого файла"),
      std::string::npos)
      << view.warning;
  EXPECT_NE(view.warning.find("1 из 3"), std::string::npos) << view.warning;
  EXPECT_NE(view.warning.find("Следующие файлы не тронуты"), std::string::npos);
}

// A name with control characters in it (a file that cannot be opened, here) shows them
// escaped in the warning box too, where a line break would split the name in two.
TEST_F(Batch, WarningShowsControlCharactersInNamesEscaped) {
  const std::filesystem::path name = dir_.path() / std::filesystem::path(u8"a\nb\x1b[2J.css");
  FakeView view({name});
  OPENFILE(files_, context_, view);
  EXPECT_NE(view.warning.find("Не удалось преобразовать \"" + (dir_.path() / "").string() +
                              "a\\nb\\e[2J.css\": "),
            std::string::npos)
      << view.warning;
}

// Dropped files go the dialog's way: in their order, and a folder among them stops the
// batch with a warning that names it, the files after it untouched.
TEST_F(Batch, DroppedFolderStopsTheBatchThere) {
  const auto first = dir_ / "1.css", folder = dir_ / "site", third = dir_ / "3.css";
  WriteFile(first, " a ");
  std::filesystem::create_directory(folder);
  WriteFile(third, " c ");
  FakeView view({});
  BatchResult r = ConvertBatch({first, folder, third}, files_, context_, view);
  EXPECT_EQ(r.chosen, 3u);
  EXPECT_EQ(r.converted, 1u);
  EXPECT_EQ(ReadFile(first), "a");
  EXPECT_EQ(ReadFile(third), " c ");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_FALSE(Exists(dir_ / "site.bak"));
  EXPECT_EQ(view.events,
            (std::vector<std::string>{"caption:Ждите...", "caption:Загрузить\nфайлы", "warning"}));
  EXPECT_NE(view.warning.find("\"" + folder.string() + "\": это папка"), std::string::npos)
      << view.warning;
}

TEST_F(Batch, NoFilesDoesNothing) {
  FakeView view({});
  EXPECT_EQ(ConvertBatch({}, files_, context_, view).chosen, 0u);
  EXPECT_TRUE(view.events.empty());
}

// The help's fifth line states the limit the conversion applies: a file of that many
// lines converts, one more line is refused.
TEST_F(Batch, HelpStatesTheLineLimitTheConversionApplies) {
  const std::string line = HelpLines()[4];
  const std::string before = "не более ", after = " строк.";
  ASSERT_TRUE(line.starts_with("В преобразуемом файле должно быть " + before)) << line;
  ASSERT_TRUE(line.ends_with(after)) << line;
  const std::size_t from = line.find(before) + before.size();
  const std::size_t most = std::stoul(line.substr(from, line.size() - after.size() - from));
  std::string text;
  for (std::size_t i = 0; i < most; ++i) text += "a\n";
  FakeView view({});
  WriteFile(dir_ / "most.js", text);
  WriteFile(dir_ / "more.js", text + "b\n");
  EXPECT_EQ(ConvertBatch({dir_ / "most.js", dir_ / "more.js"}, files_, context_, view).converted,
            1u);
  EXPECT_EQ(ReadFile(dir_ / "most.js"), std::string(most, 'a'));
  EXPECT_EQ(ReadFile(dir_ / "more.js"), text + "b\n");
}

TEST(Help, LinesInOrderWithoutLineTen) {
  const std::vector<std::string> lines = HelpLines();
  ASSERT_EQ(lines.size(), 11u);
  // The program as it is named on this system, and the limit the conversion applies.
#ifdef _WIN32
  EXPECT_EQ(lines[0], "Программа 'quorvast.exe' (текущая версия 2 от 27.03.24).");
#else
  EXPECT_EQ(lines[0], "Программа 'quorvast' (текущая версия 2 от 27.03.24).");
#endif
  EXPECT_EQ(lines[4], "В преобразуемом файле должно быть не более 99998 строк.");
  for (std::size_t empty : {1u, 5u, 8u, 9u}) EXPECT_EQ(lines[empty], "") << empty;
  EXPECT_NE(lines[10].find("'http"), std::string::npos);
  const std::string text = HelpText("\r");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 10);
  EXPECT_NE(text.back(), '\r');
  EXPECT_EQ(HelpText("\n"), HelpText("\n"));  // nothing is remembered between presses
}

}  // namespace
}  // namespace qv::ui
