// The real quorvast.exe in window mode, driven from outside as a user drives it: the
// window is found by its title, its buttons are read and pressed, and the open-file
// dialog is filled in. Nothing here waits on a clock: the test waits for the program
// (ctest's timeout guards against a hang).
#include <windows.h>
// After windows.h, which they build on.
#include <shellapi.h>
#include <shlobj.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <ranges>
#include <string>
#include <vector>

#include "encoding/text_encoding.h"
#include "encoding/wide_text_win32.h"
#include "replace/file_system.h"
#include "testing/run_program.h"
#include "testing/temp_dir.h"
#include "testing/watched_file_system.h"
#include "ui/help.h"
#include "ui/ui_texts.h"
#include "ui/win32/main_window.h"
#include "ui/win32/resource.h"

namespace qv::ui::win32 {
namespace {

using qv::testkit::Exists;
using qv::testkit::ReadFile;
using qv::testkit::TempDir;
using qv::testkit::WriteFile;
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

// Returns the buttons of `window`, top to bottom.
std::vector<Button> ButtonsOf(HWND window) {
  std::vector<Button> buttons;
  for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    Button b{child, TextOf(child), {}};
    ::GetWindowRect(child, &b.rect);
    ::MapWindowPoints(HWND_DESKTOP, window, reinterpret_cast<POINT*>(&b.rect), 2);
    EXPECT_EQ(ClassOf(child), L"Button");
    buttons.push_back(b);
  }
  std::sort(buttons.begin(), buttons.end(),
            [](const Button& a, const Button& b) { return a.rect.top < b.rect.top; });
  return buttons;
}

// Returns the client size of `window`.
SIZE ClientSizeOf(HWND window) {
  RECT r;
  ::GetClientRect(window, &r);
  return {r.right, r.bottom};
}

// quorvast.exe (the one built beside the tests, or `exe`) in window mode, started in a
// folder; ended by the test.
class Program {
 public:
  explicit Program(const fs::path& cwd, const fs::path& exe = qv::testkit::ProgramPath()) {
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
  DWORD id() const { return process_.dwProcessId; }
  // Returns whether the program is still running.
  bool Running() const { return ::WaitForSingleObject(process_.hProcess, 0) == WAIT_TIMEOUT; }
  HWND window() const { return window_; }

  // Returns the window's buttons, top to bottom.
  std::vector<Button> Buttons() const { return ButtonsOf(window_); }

  // Returns the window's client size.
  SIZE ClientSize() const { return ClientSizeOf(window_); }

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

// Checks that the three buttons stand in one centred column, 2 * `padding` pixels apart,
// at the same size, inside the client area of `client` size.
void ExpectCentredColumn(const std::vector<Button>& buttons, SIZE client,
                         LONG padding = kButtonPaddingY) {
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
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.right, client.cx);
    if (i > 0) {
      EXPECT_EQ(r.top - buttons[i - 1].rect.bottom, 2 * padding);
    }
  }
  const LONG above = buttons.front().rect.top - padding;
  const LONG below = client.cy - buttons.back().rect.bottom - padding;
  EXPECT_LE(std::abs(above - below), 1) << "not centred up and down";
  EXPECT_GE(above, 0) << "the column overflows the window";
  EXPECT_GE(below, 0) << "the column overflows the window";
}

// Gives `target`, a window of another thread, the keyboard focus, and posts it a press
// of the key `vk` (`extended` for the keypad's Enter), as the keyboard sends it.
void PressKey(HWND target, UINT vk, bool extended) {
  const DWORD thread = ::GetWindowThreadProcessId(target, nullptr);
  ASSERT_TRUE(::AttachThreadInput(::GetCurrentThreadId(), thread, TRUE));
  ::SetFocus(target);
  const bool focused = ::GetFocus() == target;
  ::AttachThreadInput(::GetCurrentThreadId(), thread, FALSE);
  ASSERT_TRUE(focused);
  const UINT scan = ::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (extended ? 1 << 24 : 0);
  ::PostMessageW(target, WM_KEYDOWN, vk, down);
  ::PostMessageW(target, WM_KEYUP, vk, down | (1 << 30) | (static_cast<LPARAM>(1) << 31));
}

// Returns a drop handle that carries `names` as Explorer's drops do (wide names).
HGLOBAL MakeDrop(const std::vector<fs::path>& names) {
  std::wstring list;
  for (const fs::path& name : names) list += name.native() + L'\0';
  list += L'\0';
  HGLOBAL drop = ::GlobalAlloc(GHND, sizeof(DROPFILES) + list.size() * sizeof(wchar_t));
  if (!drop) return nullptr;
  auto* header = static_cast<DROPFILES*>(::GlobalLock(drop));
  header->pFiles = sizeof(DROPFILES);
  header->fWide = TRUE;
  std::copy(list.begin(), list.end(), reinterpret_cast<wchar_t*>(header + 1));
  ::GlobalUnlock(drop);
  return drop;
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
  EXPECT_TRUE(::GetWindowLongW(program_.window(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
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

// Names typed into the system's open-file dialog are read in the folder it shows: a typed
// folder is entered, and a name without an extension that exists is taken as it is. Each
// case in a folder of its own, none of them in the program's working folder.
TEST_F(Window, TypedNamesAreReadInTheDialogsFolder) {
  const struct {
    std::vector<const wchar_t*> files;  // ending in '\\': a folder
    std::vector<const wchar_t*> typed;  // in turn, each confirmed with Open
    const wchar_t* converted;
  } cases[] = {
      {{L"Разное\\", L"Разное\\a.css"}, {L"Разное", L"a.css"}, L"Разное\\a.css"},
      {{L"notes"}, {L"notes"}, L"notes"},
  };
  const std::vector<Button> buttons = program_.Buttons();
  ASSERT_EQ(buttons.size(), 3u);
  int number = 0;
  for (const auto& c : cases) {
    const fs::path folder = dir_ / std::to_string(++number);
    SCOPED_TRACE(Utf8FromWide(c.converted));
    fs::create_directory(folder);
    for (const wchar_t* file : c.files) {
      const std::wstring name = file;
      if (name.back() == L'\\')
        fs::create_directory(folder / name);
      else
        WriteFile(folder / name, " x ");
    }
    ::PostMessageW(buttons[0].hwnd, BM_CLICK, 0, 0);
    HWND dialog = program_.WaitForWindowOfClass(L"#32770");
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";
    TypeAndConfirm(dialog, folder.native());
    for (const wchar_t* typed : c.typed) TypeAndConfirm(dialog, typed);
    while (::IsWindow(dialog)) ::Sleep(50);
    program_.Sync();
    for (const wchar_t* file : c.files) {
      const std::wstring name = file;
      if (name.back() == L'\\') continue;
      EXPECT_EQ(ReadFile(folder / name), name == c.converted ? "x" : " x ") << Utf8FromWide(name);
    }
  }
  ::PostMessageW(program_.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(program_.WaitForExit(), 0u);
}

// Returns the full names of the modules loaded in process `pid`.
std::vector<fs::path> ModulesOf(DWORD pid) {
  std::vector<fs::path> modules;
  HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
  if (snapshot == INVALID_HANDLE_VALUE) return modules;
  MODULEENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = ::Module32FirstW(snapshot, &entry); more;
       more = ::Module32NextW(snapshot, &entry))
    modules.emplace_back(entry.szExePath);
  ::CloseHandle(snapshot);
  return modules;
}

// Returns `name` in lower case, as Windows compares file names.
std::wstring Folded(std::wstring name) {
  ::CharLowerBuffW(name.data(), static_cast<DWORD>(name.size()));
  return name;
}

// Wine loads its own DLL for a system DLL's name wherever the search finds a file of that
// name; while this lives it loads the file found instead, as Windows does, for each of
// `dlls` in the programs named `exe` (Wine's settings for one program). Windows ignores
// the setting.
class PreferDllsFound {
 public:
  PreferDllsFound(const std::wstring& exe, std::vector<std::wstring> dlls)
      : dlls_(std::move(dlls)) {
    const std::wstring key = L"Software\\Wine\\AppDefaults\\" + exe + L"\\DllOverrides";
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          &key_, nullptr) != ERROR_SUCCESS)
      return;
    const std::wstring order = L"native,builtin";
    for (const std::wstring& dll : dlls_) {
      ::RegSetValueExW(key_, dll.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order.c_str()),
                       static_cast<DWORD>((order.size() + 1) * sizeof(wchar_t)));
    }
  }
  ~PreferDllsFound() {
    if (!key_) return;
    for (const std::wstring& dll : dlls_) ::RegDeleteValueW(key_, dll.c_str());
    ::RegCloseKey(key_);
  }
  PreferDllsFound(const PreferDllsFound&) = delete;
  PreferDllsFound& operator=(const PreferDllsFound&) = delete;

 private:
  std::vector<std::wstring> dlls_;
  HKEY key_ = nullptr;
};

// DLLs planted beside quorvast.exe under the names of system DLLs that the window loads,
// directly or through the system's own DLLs (a stranger's files in a download folder):
// the window and its file dialog load the system's DLLs, never those.
TEST(PlantedDlls, WindowAndDialogLoadNoneOfThem) {
  TempDir dir;
  const fs::path built = qv::testkit::ProgramPath(), exe = dir / "quorvast.exe";
  fs::copy_file(built, exe);
  std::vector<std::wstring> planted;
  for (const std::wstring& names = WideFromUtf8(QUORVAST_PLANTED_DLLS);
       const auto& name : std::views::split(names, L',')) {
    planted.emplace_back(name.begin(), name.end());
    const std::wstring file = planted.back() + L".dll";
    fs::copy_file(built.parent_path() / "planted" / file, dir.path() / file);
  }
  ASSERT_EQ(planted.size(), 3u);

  std::vector<fs::path> modules;
  HWND window = nullptr, dialog = nullptr;
  {
    const PreferDllsFound prefer(L"quorvast.exe", planted);
    Program program(dir.path(), exe);
    window = program.window();
    const std::vector<Button> buttons = window ? program.Buttons() : std::vector<Button>{};
    if (buttons.size() == 3) {
      ::PostMessageW(buttons[0].hwnd, BM_CLICK, 0, 0);
      dialog = program.WaitForWindowOfClass(L"#32770");
    }
    if (dialog) {
      EXPECT_EQ(TextOf(dialog), WideFromUtf8(kDialogTitle));
      modules = ModulesOf(program.id());
      ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      while (::IsWindow(dialog)) ::Sleep(50);
      ::PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
      EXPECT_EQ(program.WaitForExit(), 0u);
    }
  }
  for (const std::wstring& name : planted) {
    EXPECT_FALSE(Exists(dir.path() / (name + L".dll.ran")))
        << "the planted " << Utf8FromWide(name) << ".dll ran";
  }
  ASSERT_NE(window, nullptr) << "no window";
  ASSERT_NE(dialog, nullptr) << "no open-file dialog";

  // Only the program itself from its folder; the file dialog's DLL and the themed common
  // controls (version 6, which the manifest asks for, from the side-by-side store) loaded.
  std::vector<std::wstring> from_folder, loaded;
  for (const fs::path& module : modules) {
    if (fs::equivalent(module.parent_path(), dir.path())) from_folder.push_back(module.filename());
    loaded.push_back(Folded(module.filename()));
  }
  EXPECT_EQ(from_folder, std::vector<std::wstring>{L"quorvast.exe"});
  for (const wchar_t* system : {L"comdlg32.dll", L"comctl32.dll"}) {
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), system), loaded.end())
        << Utf8FromWide(system);
  }
  const auto controls = std::find_if(modules.begin(), modules.end(), [](const fs::path& m) {
    return Folded(m.filename()) == L"comctl32.dll";
  });
  if (controls != modules.end()) {
    EXPECT_NE(Folded(controls->native()).find(L"\\winsxs\\"), std::wstring::npos)
        << Utf8FromWide(controls->native());
  }
}

// Return and the keypad's Enter press the button that has the focus: Load opens the
// dialog, Help the help box, Exit ends the program.
TEST(WindowKeys, EnterPressesTheFocusedButton) {
  const struct {
    const char* what;
    bool extended;
  } keys[] = {{"Return", false}, {"keypad Enter", true}};
  for (const auto& key : keys) {
    SCOPED_TRACE(key.what);
    TempDir dir;
    Program program(dir.path());
    ASSERT_NE(program.window(), nullptr);
    const std::vector<Button> buttons = program.Buttons();
    ASSERT_EQ(buttons.size(), 3u);

    PressKey(buttons[0].hwnd, VK_RETURN, key.extended);
    HWND dialog = program.WaitForWindowOfClass(L"#32770");
    ASSERT_NE(dialog, nullptr) << "no open-file dialog";
    EXPECT_EQ(TextOf(dialog), WideFromUtf8(kDialogTitle));
    ::PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    while (::IsWindow(dialog)) ::Sleep(50);

    PressKey(buttons[1].hwnd, VK_RETURN, key.extended);
    HWND box = program.WaitForWindowOfClass(L"#32770");
    ASSERT_NE(box, nullptr) << "no help box";
    EXPECT_EQ(TextOf(::GetDlgItem(box, 0xFFFF)), WideFromUtf8(HelpText("\r\n")));
    ::PostMessageW(box, WM_COMMAND, IDOK, 0);
    while (::IsWindow(box)) ::Sleep(50);

    PressKey(buttons[2].hwnd, VK_RETURN, key.extended);
    EXPECT_EQ(program.WaitForExit(), 0u);
  }
}

// The window's code in this process, its window made by MainWindow::Create, for what
// another process cannot hand it: a drop handle, a DPI change with the size suggested.
class WindowHere : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(window_.Create(), nullptr); }
  void TearDown() override {
    if (window_.hwnd()) ::DestroyWindow(window_.hwnd());
    Pump();
  }

  // Handles every message waiting for this thread's windows.
  static void Pump() {
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageW(&msg);
    }
  }

  // Posts the window a drop of `names`, as Explorer does, and handles it.
  void Drop(const std::vector<fs::path>& names) {
    HGLOBAL drop = MakeDrop(names);
    ASSERT_NE(drop, nullptr);
    ASSERT_TRUE(::PostMessageW(window_.hwnd(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0));
    Pump();
  }

  TempDir dir_;
  FileNames files_;
  const TextEncoding encoding_ = TextEncoding::FromLocale();
  qv::testkit::WatchedFileSystem fs_;
  MainWindow window_{files_, {encoding_, fs_}};
};

// Closes the first message box this process shows, once it shows one, keeping its text;
// `done` ends the wait.
class BoxCloser {
 public:
  BoxCloser() : thread_(::CreateThread(nullptr, 0, &BoxCloser::Run, this, 0, nullptr)) {}
  ~BoxCloser() {
    done_ = true;
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
  }
  BoxCloser(const BoxCloser&) = delete;
  BoxCloser& operator=(const BoxCloser&) = delete;

  // Returns the text of the box closed, empty if none showed; ends the wait.
  std::wstring Text() {
    done_ = true;
    ::WaitForSingleObject(thread_, INFINITE);
    return text_;
  }

 private:
  static DWORD WINAPI Run(void* param) {
    auto* self = static_cast<BoxCloser*>(param);
    while (!self->done_) {
      HWND box = nullptr;
      ::EnumWindows(
          [](HWND hwnd, LPARAM found) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            if (pid != ::GetCurrentProcessId() || !::IsWindowVisible(hwnd) ||
                ClassOf(hwnd) != L"#32770")
              return TRUE;
            *reinterpret_cast<HWND*>(found) = hwnd;
            return FALSE;
          },
          reinterpret_cast<LPARAM>(&box));
      if (box) {
        self->text_ = TextOf(::GetDlgItem(box, 0xFFFF));
        ::PostMessageW(box, WM_COMMAND, IDOK, 0);
        return 0;
      }
      ::Sleep(20);
    }
    return 0;
  }

  std::atomic<bool> done_{false};
  std::wstring text_;
  HANDLE thread_;
};

// Files dropped from Explorer are converted as one batch in the drop's order, Cyrillic
// names among them. The last is the second one's backup, so the order shows on disk.
TEST_F(WindowHere, DroppedFilesAreConvertedAsOneBatch) {
  const std::string text = "b {\r\n\tcolor:  red;\r\n}\r\n";
  const fs::path site = dir_ / "site.css", style = dir_.path() / L"стиль.css";
  const fs::path backup = style.native() + L".bak";
  WriteFile(site, text);
  WriteFile(style, " a  b ");
  WriteFile(backup, " an old backup ");
  BoxCloser closer;
  Drop({site, style, backup});
  EXPECT_EQ(closer.Text(), L"") << "a drop of files that convert shows no message";
  EXPECT_EQ(ReadFile(site), "b {color: red;}");
  EXPECT_EQ(ReadFile(dir_ / "site.css.bak"), text);
  EXPECT_EQ(ReadFile(style), "a b");
  EXPECT_EQ(ReadFile(backup), "a b");
  EXPECT_EQ(ReadFile(backup.native() + L".bak"), " a  b ");
  EXPECT_EQ(TextOf(window_.btnOPEN), L"Загрузить\r\nфайлы");
}

// When a batch begins the whole window is painted before the first conversion, which
// keeps the event loop waiting: what a closed dialog or another program's window left
// over it must not stay there. The window is marked as uncovered, as Windows marks it.
TEST_F(WindowHere, WholeWindowPaintedBeforeTheFirstConversion) {
  WriteFile(dir_ / "a.css", " a ");
  ::ShowWindow(window_.hwnd(), SW_SHOWNOACTIVATE);
  Pump();
  ::RedrawWindow(window_.hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
  const HWND parts[] = {window_.hwnd(), window_.btnOPEN, window_.btnHELP, window_.btnEXIT};
  std::vector<std::wstring> unpainted;
  std::wstring caption;
  fs_.on_open = [&] {
    caption = TextOf(window_.btnOPEN);
    for (HWND part : parts) {
      if (::GetUpdateRect(part, nullptr, FALSE)) unpainted.push_back(TextOf(part));
    }
  };
  Drop({dir_ / "a.css"});
  EXPECT_EQ(ReadFile(dir_ / "a.css"), "a");
  EXPECT_EQ(caption, L"Ждите...");
  EXPECT_EQ(unpainted, std::vector<std::wstring>{});
}

// A dropped folder stops the batch there with the warning that names it.
TEST_F(WindowHere, DroppedFolderStopsTheBatchWithAWarning) {
  const fs::path first = dir_ / "1.css", folder = dir_.path() / L"Разное", third = dir_ / "3.css";
  WriteFile(first, " one ");
  fs::create_directory(folder);
  WriteFile(third, " three ");
  BoxCloser closer;
  Drop({first, folder, third});
  const std::wstring warning = closer.Text();
  EXPECT_NE(warning.find(L"\"" + folder.native() + L"\""), std::wstring::npos)
      << Utf8FromWide(warning);
  EXPECT_NE(warning.find(L"1 из 3"), std::wstring::npos) << Utf8FromWide(warning);
  EXPECT_EQ(ReadFile(first), "one");
  EXPECT_EQ(ReadFile(third), " three ");
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_FALSE(Exists(folder.native() + L".bak"));
  EXPECT_FALSE(Exists(dir_ / "3.css.bak"));
  EXPECT_EQ(TextOf(window_.btnOPEN), L"Загрузить\r\nфайлы");
}

// Both ways out, Exit and the close control, destroy the window and tell the event loop to
// stop, and the window's object lets go of the window it no longer has.
TEST(WindowEnds, ExitAndCloseControlDestroyTheWindowAndLetGoOfIt) {
  struct Way {
    const char* name;
    UINT message;
    WPARAM wparam;
  };
  const Way ways[] = {
      {"Exit", WM_COMMAND, MAKEWPARAM(IDC_BTNEXIT, BN_CLICKED)},
      {"close control", WM_CLOSE, 0},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    FileNames files;
    const TextEncoding encoding = TextEncoding::FromLocale();
    qv::testkit::WatchedFileSystem fs;
    MainWindow window{files, {encoding, fs}};
    const HWND frmGLAV = window.Create();
    ASSERT_NE(frmGLAV, nullptr);
    ::SendMessageW(frmGLAV, way.message, way.wparam, 0);
    EXPECT_FALSE(::IsWindow(frmGLAV));
    EXPECT_EQ(window.hwnd(), nullptr);
    MSG msg;
    EXPECT_TRUE(::PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    if (window.hwnd()) ::DestroyWindow(window.hwnd());
  }
}

// The window is 280 by 240 at 96 DPI and grows with the system's DPI, and the buttons
// stand inside it with their spacing, grown too.
TEST(WindowDpi, WindowAndButtonsFollowTheSystemDpi) {
  // Sizes as the screen has them, not scaled for a program that knows nothing of DPI.
  ::SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  HKEY desktop = nullptr;
  ASSERT_EQ(::RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, &desktop),
            ERROR_SUCCESS);
  DWORD before = 0, size = sizeof before;
  const bool had = ::RegQueryValueExW(desktop, L"LogPixels", nullptr, nullptr,
                                      reinterpret_cast<BYTE*>(&before), &size) == ERROR_SUCCESS;
  SIZE button_at_96{};
  for (DWORD dpi : {96u, 120u, 144u, 192u}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    ASSERT_EQ(::RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD,
                               reinterpret_cast<const BYTE*>(&dpi), sizeof dpi),
              ERROR_SUCCESS);
    TempDir dir;
    Program program(dir.path());
    ASSERT_NE(program.window(), nullptr);
    const SIZE client = program.ClientSize();
    EXPECT_EQ(client.cx, Scaled(kWindowWidth, dpi));
    EXPECT_EQ(client.cy, Scaled(kWindowHeight, dpi));
    const std::vector<Button> buttons = program.Buttons();
    ExpectCentredColumn(buttons, client, Scaled(kButtonPaddingY, dpi));
    ASSERT_EQ(buttons.size(), 3u);
    const SIZE button = {buttons[0].rect.right - buttons[0].rect.left,
                         buttons[0].rect.bottom - buttons[0].rect.top};
    if (dpi == 96) button_at_96 = button;
    // The buttons grow with the font, within a few pixels of the scale.
    EXPECT_LE(std::abs(button.cx - Scaled(button_at_96.cx, dpi)), 4 * static_cast<LONG>(dpi) / 96);
    EXPECT_LE(std::abs(button.cy - Scaled(button_at_96.cy, dpi)), 4 * static_cast<LONG>(dpi) / 96);
    ::PostMessageW(program.window(), WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_EQ(program.WaitForExit(), 0u);
  }
  if (had)
    ::RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before),
                     sizeof before);
  else
    ::RegDeleteValueW(desktop, L"LogPixels");
  ::RegCloseKey(desktop);
}

// Moved to a monitor of another DPI, the window takes the size Windows suggests and lays
// the buttons out again, at the font and spacing of that DPI.
TEST_F(WindowHere, DpiChangeScalesTheButtonsAndTheirSpacing) {
  const HWND frmGLAV = window_.hwnd();
  const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(frmGLAV, GWL_STYLE));
  const DWORD ex_style = static_cast<DWORD>(::GetWindowLongPtrW(frmGLAV, GWL_EXSTYLE));
  const SIZE button_before = window_.button();
  const UINT start = window_.dpi();
  for (UINT dpi : {192u, 144u, 120u, start}) {
    SCOPED_TRACE(std::to_string(dpi) + " DPI");
    RECT suggested = {0, 0, Scaled(kWindowWidth, dpi), Scaled(kWindowHeight, dpi)};
    ::AdjustWindowRectExForDpi(&suggested, style, FALSE, ex_style, dpi);
    ::OffsetRect(&suggested, 50 - suggested.left, 40 - suggested.top);
    ::SendMessageW(frmGLAV, WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                   reinterpret_cast<LPARAM>(&suggested));
    RECT now;
    ::GetWindowRect(frmGLAV, &now);
    EXPECT_TRUE(::EqualRect(&now, &suggested));
    EXPECT_EQ(window_.dpi(), dpi);
    ExpectCentredColumn(ButtonsOf(frmGLAV), ClientSizeOf(frmGLAV), Scaled(kButtonPaddingY, dpi));
    const LONG slack = 4 * static_cast<LONG>(dpi) / 96;
    EXPECT_LE(std::abs(window_.button().cx - ::MulDiv(button_before.cx, dpi, start)), slack);
    EXPECT_LE(std::abs(window_.button().cy - ::MulDiv(button_before.cy, dpi, start)), slack);
  }
  EXPECT_EQ(window_.button().cx, button_before.cx);
  EXPECT_EQ(window_.button().cy, button_before.cy);
}

}  // namespace
}  // namespace qv::ui::win32
