// The batch's view of the Win32 window: the open-file dialog, the load button and a
// warning message box.
#pragma once

#include "ui/batch.h"
#include "ui/win32/main_window.h"

namespace qv::ui::win32 {

class Win32BatchView : public BatchView {
 public:
  explicit Win32BatchView(const MainWindow& window) : window_(window) {}

  std::vector<std::filesystem::path> ChooseFiles() override;
  void SetLoadCaption(std::string_view utf8) override;
  void ShowWarning(std::string_view utf8) override;

 private:
  const MainWindow& window_;
};

// Returns `utf8` as UTF-16 with every "\n" made the "\r\n" Win32 controls break lines at.
std::wstring WindowText(std::string_view utf8);

}  // namespace qv::ui::win32
