#include "ui/qt/actions.h"

#include <QMessageBox>
#include <QSettings>

#include "ui/batch.h"
#include "ui/help.h"
#include "ui/qt/open_dialog.h"
#include "ui/qt/qt_text.h"
#include "ui/ui_texts.h"

namespace qv::ui::qt {
namespace {

// A folder that cannot exist: /dev/null is no folder.
constexpr char kNoSettingsFolder[] = "/dev/null";

// The batch's view of the Qt window.
class QtBatchView final : public BatchView {
 public:
  explicit QtBatchView(MainWindow& window) : window_(window) {}

  std::vector<std::filesystem::path> ChooseFiles() override {
    return qt::ChooseFiles(window_.frmGLAV);
  }

  void SetLoadCaption(std::string_view utf8) override {
    window_.btnOPEN->setText(ToQString(utf8));
    // The batch blocks the event loop: the whole window is painted now, since a dialog
    // that just closed may have left its pixels over it.
    window_.frmGLAV.repaint();
  }

  void ShowWarning(std::string_view utf8) override {
    QMessageBox::warning(&window_.frmGLAV, ToQString(kMessageTitle), ToQString(utf8));
  }

 private:
  MainWindow& window_;
};

}  // namespace

std::vector<std::filesystem::path> ChooseFiles(QWidget& parent) {
  // The dialog keeps its history and last folder in the user's Qt settings; the program
  // keeps no state, so they are looked for, and written, where no file can be.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, kNoSettingsFolder);
  OpenDialog dialog(&parent);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.chosen();
}

void OPENFILE(MainWindow& window, FileNames& files, const ConversionContext& context) {
  QtBatchView view(window);
  ui::OPENFILE(files, context, view);
}

void DROPFILES(MainWindow& window, const std::vector<std::filesystem::path>& FAILY,
               FileNames& files, const ConversionContext& context) {
  QtBatchView view(window);
  ConvertBatch(FAILY, files, context, view);
}

void HELP(QWidget& frmGLAV) {
  QMessageBox box(QMessageBox::Information, ToQString(kMessageTitle), ToQString(HelpText("\n")),
                  QMessageBox::Ok, &frmGLAV);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

}  // namespace qv::ui::qt
