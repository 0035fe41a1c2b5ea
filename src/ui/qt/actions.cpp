#include "ui/qt/actions.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

#include <string>

#include "ui/batch.h"
#include "ui/help.h"
#include "ui/qt/qt_text.h"
#include "ui/ui_texts.h"

namespace qv::ui::qt {
namespace {

// Returns `filter` as Qt writes a name filter: "web files (*.htm *.html *.js *.css)".
QString NameFilter(const FileFilter& filter) {
  QStringList patterns;
  for (std::string_view pattern : filter.patterns) {
    if (!pattern.empty()) patterns << ToQString(pattern);
  }
  return ToQString(filter.name) + " (" + patterns.join(' ') + ")";
}

// The batch's view of the Qt window.
class QtBatchView final : public BatchView {
 public:
  explicit QtBatchView(MainWindow& window) : window_(window) {}

  std::vector<std::filesystem::path> ChooseFiles() override {
    return qt::ChooseFiles(window_.frmGLAV);
  }

  void SetLoadCaption(std::string_view utf8) override {
    window_.btnOPEN->setText(ToQString(utf8));
    window_.btnOPEN->repaint();  // the batch blocks the event loop: paint now
  }

  void ShowWarning(std::string_view utf8) override {
    QMessageBox::warning(&window_.frmGLAV, ToQString(kMessageTitle), ToQString(utf8));
  }

 private:
  MainWindow& window_;
};

}  // namespace

std::vector<std::filesystem::path> ChooseFiles(QWidget& parent) {
  // Qt's own dialog, the same on every desktop.
  QFileDialog dialog(&parent, ToQString(kDialogTitle), QDir::homePath());
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFiles);
  QStringList filters;
  for (const FileFilter& filter : kFilters) filters << NameFilter(filter);
  dialog.setNameFilters(filters);
  dialog.selectNameFilter(filters.front());
  dialog.setDefaultSuffix(ToQString(kDefaultSuffix));
  dialog.selectFile(QString());
  if (dialog.exec() != QDialog::Accepted) return {};
  std::vector<std::filesystem::path> FAILY;
  for (const QString& name : dialog.selectedFiles()) FAILY.push_back(ToPath(name));
  return FAILY;
}

void OPENFILE(MainWindow& window, ProgramState& state) {
  QtBatchView view(window);
  ui::OPENFILE(state, view);
}

void HELP(QWidget& frmGLAV) {
  QMessageBox::information(&frmGLAV, ToQString(kMessageTitle), ToQString(HelpText("\n")));
}

}  // namespace qv::ui::qt
