// The real quorvast.exe in window mode, driven from outside as a user drives it: the
// window is found by its title, its buttons are read and pressed, and the open-file
// dialog is filled in. Nothing here waits on a clock: the test waits for the program
// (ctest's timeout guards against a hang).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/wide_text_win32.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "ui/help.h"
#include "ui/ui_texts.h"

namespace qv::ui::win32 {
namespace {

using qv::testing::Exists;
using qv::testing::ReadFile;
using qv::testing::TempDir;
using qv::testing::WriteFile;
namespace fs = std::filesystem;

// Returns the text of a window.
std::wstring TextOf(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(::GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Returns the class name of a window.
std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  ::GetClassNameW(hwnd, name, 64);
  return name;
}

// A button as the window shows it: its caption and its place in the client area.
struct Button {
  HWND hwnd;
  std::wstring caption;
  RECT rect;
};

// quorvast.exe in window mode, started in a folder; ended by the test.
class Program {
 public:
  explicit Program(const fs::path& cwd) {
    const fs::path exe = qv::testing::ProgramPath();
    std::wstring command_line = L"\"" + exe.native() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    started_ = ::CreateProcessW(exe.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                                nullptr, cwd.c_str(), &startup, &process_);
    if (!started_) return;
    // The window is made before the event loop first waits for input; Wine may report
    // the program idle before that, so the search goes on until the window is there.
    ::WaitForInputIdle(process_.hProcess, INFINITE);
    const std::wstring title = WideFromUtf8(kWindowTitle);
    while (Running()) {
      HWND found = ::FindWindowW(nullptr, title.c_str());
      DWORD pid = 0;
      if (found) ::GetWindowThreadProcessId(found, &pid);
      if (pid == process_.dwProcessId) {
        window_ = found;
        break;
      }
      ::Sleep(50);
    }
  }
  ~Program() {
    if (!started_) return;
    if (Running()) ::TerminateProcess(process_.hProcess, 99);
    ::CloseHandle(process_.hThread);
    ::CloseHandle(process_.hProcess);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return started_; }
  // Returns whether the program is still running.
  bool Running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  HWND window() const { return window_; }

  // Returns the window's buttons, top to bottom.
  std::vector<Button> Buttons() const {
    std::vector<Button> buttons;
    for (HWND child = ::GetWindow(window_, GW_CHILD); child;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
      Button b{child, TextOf(child), {}};
      ::GetWindowRect(child, &b.rect);
      ::MapWindowPoints(HWND_DESKTOP, window_, reinterpret_cast<POINT*>(&b.rect), 2);
      EXPECT_EQ(ClassOf(child), L"Button");
      buttons.push_back(b);
    }
    std::sort(buttons.begin(), buttons.end(),
              [](const Button& a, const Button& b) { return a.rect.top < b.rect.top; });
    return buttons;
  }

  // Returns the window's client size.
  SIZE ClientSize() const {
    RECT r;
    ::GetClientRect(window_, &r);
    return {r.right, r.bottom};
  }

  // Returns once the program has handled everything sent or posted to it so far (a
  // message sent to a window is handled only when its thread is back in its loop).
  void Sync() const { ::SendMessageW(window_, WM_NULL, 0, 0); }

  // Returns the first visible top-level window of class `cls` the program shows, once it
  // shows one; null if the program ends first.
  HWND WaitForWindowOfClass(const wchar_t* cls) const {
    struct Search {
      DWORD pid;
      const wchar_t* cls;
      HWND found;
    } search{process_.dwProcessId, cls, nullptr};
    while (!search.found && Running()) {
      ::EnumWindows(
          [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            if (pid != s->pid || !::IsWindowVisible(hwnd) || ClassOf(hwnd) != s->cls) return TRUE;
            s->found = hwnd;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&search));
      if (!search.found) ::Sleep(50);
    }
    return search.found;
  }

  // Waits for the program to end; returns its exit status.
  DWORD WaitForExit() const {
    ::WaitForSingleObject(process_.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process_.hProcess, &status);
    return status;
  }

 private:
  PROCESS_INFORMATION process_{};
  bool started_ = false;
  HWND window_ = nullptr;
};

// Checks that the three buttons stand in one centred column, 20 pixels apart, at the
// same size, in the client area of `client` size.
void ExpectCentredColumn(const std::vector<Button>& buttons, SIZE client) {
  ASSERT_EQ(buttons.size(), 3u);
  const LONG width = buttons[0].rect.right - buttons[0].rect.left;
  const LONG height = buttons[0].rect.bottom - buttons[0].rect.top;
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const RECT& r = buttons[i].rect;
    SCOPED_TRACE(Utf8FromWide(buttons[i].caption));
    EXPECT_EQ(r.right - r.left, width);
    EXPECT_EQ(r.bottom - r.top, height);
    EXPECT_LE(std::abs(r.left - (client.cx - r.right)), 1) << "not centred across";
    if (i > 0) {
      EXPECT_EQ(r.top - buttons[i - 1].rect.bottom, 2 * kButtonPaddingY);
    }
  }
  const LONG above = buttons.front().rect.top - kButtonPaddingY;
  const LONG below = client.cy - buttons.back().rect.bottom - kButtonPaddingY;
  EXPECT_LE(std::abs(above - below), 1) << "not centred up and down";
}

class Window : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program_.started()) << "cannot start quorvast.exe: " << ::GetLastError();
    ASSERT_NE(program_.window(), nullptr) << "no window titled " << kWindowTitle;
  }
  TempDir dir_;
  Program program_{dir_.path()};
};

TEST_F(Window, ButtonsStandCentredAndExitEndsWithStatus0) {
  const SIZE client = program_.ClientSize();
  EXPECT_EQ(client.cx, kWindowWidth);
  EXPECT_EQ(client.cy, kWindowHeight);
  const std::vector<Button> buttons = program_.Buttons();
  ASSERT_EQ(buttons.size(), 3u);
  EXPECT_EQ(buttons[0].caption, L"Загрузить\r\nфайлы");
  EXPECT_EQ(buttons[1].caption, L"Помощь");
  EXPECT_EQ(buttons[2].caption, L"Выход");
  EXPECT_TRUE(::GetWindowLongW(buttons[0].hwnd, GWL_STYLE) & BS_MULTILINE);
  ExpectCentredColumn(buttons, client);

  // Larger: the column stays in the middle at its own size.
  RECT outer = {0, 0, 500, 400};
  ::AdjustWindowRectEx(&outer, static_cast<DWORD>(::GetWindowLongW(program_.window(), GWL_STYLE)),
                       FALSE, static_cast<DWORD>(::GetWindowLongW(program_.window(), GWL_EXSTYLE)));
  ::SetWindowPos(program_.window(), nullptr, 0, 0, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOMOVE | SWP_NOZORDER);
  program_.Sync();
  const SIZE larger = program_.ClientSize();
  EXPECT_EQ(larger.cx, 500);
  EXPECT_EQ(larger.cy, 400);
  const std::vector<Button> moved = program_.Buttons();
  ExpectCentredColumn(moved, larger);
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_EQ(moved[0].rect.right - moved[0].rect.left, buttons[0].rect.right - buttons[0].rect.left);
  EXPECT_GT(moved[0].rect.left, buttons[0].rect.left);

  ::SendMessageW(buttons[2].hwnd, BM_CLICK, 0, 0);
  EXPECT_EQ(program_.WaitForExit(), 0u);
  EXPECT_FALSE(::IsWindow(program_.window()));
}

TEST_F(Window, CloseControlEndsWithStatus0) {
  ::PostMessageW(program_.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(program_.WaitForExit(), 0u);
}

// Help shows its text in a message box over the window, the same on every press.
TEST_F(Window, HelpShowsItsTextInAMessageBox) {
  const std::vector<Button> buttons = program_.Buttons();
  ASSERT_EQ(buttons.size(), 3u);
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE("press " + std::to_string(press));
    ::PostMessageW(buttons[1].hwnd, BM_CLICK, 0, 0);
    HWND box = program_.WaitForWindowOfClass(L"#32770");
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_EQ(TextOf(box), L"quorvast");
    EXPECT_EQ(::GetWindow(box, GW_OWNER), program_.window());
    constexpr int kMessageTextId = 0xFFFF;
    EXPECT_EQ(TextOf(::GetDlgItem(box, kMessageTextId)), WideFromUtf8(HelpText("\r\n")));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    while (::IsWindow(box)) ::Sleep(50);
  }
  ::PostMessageW(program_.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(program_.WaitForExit(), 0u);
}

// Returns the file-name field of an open-file dialog: the edit box inside the combo box
// cmb13 (a ComboBoxEx32 holding a ComboBox), or the edit box edt1 of older dialogs.
HWND FileNameField(HWND dialog) {
  constexpr int kCmb13 = 0x47C, kEdt1 = 0x480;
  if (HWND combo = ::GetDlgItem(dialog, kCmb13)) {
    HWND edit = nullptr;
    ::EnumChildWindows(
        combo,
        [](HWND hwnd, LPARAM param) -> BOOL {
          if (ClassOf(hwnd) != L"Edit") return TRUE;
          *reinterpret_cast<HWND*>(param) = hwnd;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&edit));
    if (edit) return edit;
  }
  return ::GetDlgItem(dialog, kEdt1);
}

// Types `text` into the dialog's file-name field and presses its Open button.
void TypeAndConfirm(HWND dialog, const std::wstring& text) {
  HWND field = FileNameField(dialog);
  if (!field) ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);  // so that the test ends
  ASSERT_NE(field, nullptr) << "the dialog has no file-name field";
  ::SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
  ::SendMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
}

// Two files typed into the real open-file dialog are both converted, in the order typed.
// The second is the first one's backup, so the order shows on disk: converting site.css
// first turns its old content into site.css.bak, which is then flattened in its turn.
TEST_F(Window, LoadButtonConvertsTheFilesChosenInTheDialog) {
  const std::string text = "b {\r\n\tcolor:  red;\r\n}\r\n";
  WriteFile(dir_ / "site.css", text);
  WriteFile(dir_ / "site.css.bak", " an old backup ");
  const std::vector<Button> buttons = program_.Buttons();
  ASSERT_EQ(buttons.size(), 3u);

  ::PostMessageW(buttons[0].hwnd, BM_CLICK, 0, 0);
  HWND dialog = program_.WaitForWindowOfClass(L"#32770");
  ASSERT_NE(dialog, nullptr) << "no open-file dialog";
  EXPECT_EQ(TextOf(dialog), WideFromUtf8(kDialogTitle));
  // First into the folder, then the two names.
  TypeAndConfirm(dialog, dir_.path().native());
  TypeAndConfirm(dialog, L"\"site.css\" \"site.css.bak\"");
  while (::IsWindow(dialog)) ::Sleep(50);
  program_.Sync();  // the batch has run by now

  EXPECT_EQ(ReadFile(dir_ / "site.css"), "b {color: red;}");
  EXPECT_EQ(ReadFile(dir_ / "site.css.bak"), "b {color: red;}");
  EXPECT_EQ(ReadFile(dir_ / "site.css.bak.bak"), text);
  EXPECT_FALSE(Exists(dir_ / "site.css.tmp"));
  EXPECT_EQ(TextOf(buttons[0].hwnd), L"Загрузить\r\nфайлы");

  ::PostMessageW(program_.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(program_.WaitForExit(), 0u);
}

}  // namespace
}  // namespace qv::ui::win32
