#include "ui/qt/main_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMetaObject>
#include <QMimeData>
#include <QStyle>
#include <QStyleOptionButton>
#include <QUrl>
#include <QVBoxLayout>

#include <string>
#include <utility>

#include "ui/help.h"
#include "ui/qt/open_dialog.h"
#include "ui/qt/qt_text.h"
#include "ui/ui_texts.h"

namespace qv::ui::qt {
namespace {

// Makes a button with `caption` in grid row `row`, column 1, with the padding above and
// below it inside its cell.
QPushButton* AddButton(QGridLayout& grid, int row, const std::string& caption) {
  auto* button = new QPushButton(ToQString(caption));
  button->setFont(ButtonFont());
  button->setFixedSize(ButtonSize(*button));
  // Enter and Return press the focused button, as in a dialog.
  button->setAutoDefault(true);
  grid.addWidget(button, row, 1, Qt::AlignVCenter);
  grid.setRowMinimumHeight(row, button->height() + 2 * kButtonPaddingY);
  grid.setColumnMinimumWidth(1, button->width() + 2 * kButtonPaddingX);
  return button;
}

// Returns the local files `mime` carries, in its order; none when it carries no local file
// (a drop of text or of web addresses, say).
std::vector<std::filesystem::path> DroppedFiles(const QMimeData& mime) {
  std::vector<std::filesystem::path> files;
  if (!mime.hasUrls()) return files;
  for (const QUrl& url : mime.urls()) {
    if (url.isLocalFile()) files.push_back(ToPath(url.toLocalFile()));
  }
  return files;
}

}  // namespace

QIcon ProgramIcon() {
  QIcon icon;
  for (int size : {16, 32, 48}) icon.addFile(QString(":/icons/quorvast-%1.png").arg(size));
  return icon;
}

QFont ButtonFont() { return QFont(ToQString(kButtonFontFamily), kButtonFontPoints); }

QSize ButtonSize(const QPushButton& button) {
  const QFontMetrics metrics(button.font());
  const int width = kButtonWidthChars * metrics.averageCharWidth();
  const int text_height = kButtonHeightLines * metrics.lineSpacing();
  // The style keeps a frame around the caption; add it so that two lines fit inside.
  QStyleOptionButton option;
  option.initFrom(&button);
  option.rect = QRect(0, 0, width, text_height);
  const QRect inside =
      button.style()->subElementRect(QStyle::SE_PushButtonContents, &option, &button);
  return QSize(width, text_height + (text_height - inside.height()));
}

void MainWindow::INIFORMA() {
  setWindowTitle(ToQString(kWindowTitle));
  // The dialogs and message boxes over the window take it from there.
  setWindowIcon(ProgramIcon());
  resize(kWindowWidth, kWindowHeight);

  // The frame keeps its buttons' size; the stretches around it share out the rest.
  auto* frame = new QFrame;
  frame->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* across = new QHBoxLayout;
  across->setSpacing(0);
  across->addStretch();
  across->addWidget(frame);
  across->addStretch();
  auto* down = new QVBoxLayout(this);
  down->setContentsMargins(0, 0, 0, 0);
  down->setSpacing(0);
  down->addStretch();
  down->addLayout(across);
  down->addStretch();

  auto* grid = new QGridLayout(frame);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  btnOPEN = AddButton(*grid, 1, LoadCaption());
  connect(btnOPEN, &QPushButton::clicked, this, [this] { OPENFILE(); });
  btnHELP = AddButton(*grid, 2, std::string(kHelpCaption));
  connect(btnHELP, &QPushButton::clicked, this, [this] { HELP(); });
  btnEXIT = AddButton(*grid, 3, std::string(kExitCaption));
  connect(btnEXIT, &QPushButton::clicked, this, [this] { VYXOD(); });

  setAcceptDrops(true);
}

void MainWindow::OPENFILE() { ui::OPENFILE(files_, context_, *this); }

void MainWindow::DROPFILES(const std::vector<std::filesystem::path>& FAILY) {
  ConvertBatch(FAILY, files_, context_, *this);
}

void MainWindow::HELP() {
  QMessageBox box(QMessageBox::Information, ToQString(kMessageTitle), ToQString(HelpText("\n")),
                  QMessageBox::Ok, this);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  box.exec();
}

void MainWindow::VYXOD() {
  QCoreApplication::exit(0);
  hide();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFiles(*event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dragMoveEvent(QDragMoveEvent* event) {
  if (!DroppedFiles(*event->mimeData()).empty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
  std::vector<std::filesystem::path> FAILY = DroppedFiles(*event->mimeData());
  if (FAILY.empty()) return;
  event->acceptProposedAction();
  QMetaObject::invokeMethod(
      this, [this, FAILY = std::move(FAILY)] { DROPFILES(FAILY); }, Qt::QueuedConnection);
}

std::vector<std::filesystem::path> MainWindow::ChooseFiles() { return ChooseFilesDialog(*this); }

void MainWindow::SetLoadCaption(std::string_view utf8) {
  btnOPEN->setText(ToQString(utf8));
  // The batch blocks the event loop: the whole window is painted now, since a dialog that
  // just closed may have left its pixels over it.
  repaint();
}

void MainWindow::ShowWarning(std::string_view utf8) {
  QMessageBox::warning(this, ToQString(kMessageTitle), ToQString(utf8));
}

}  // namespace qv::ui::qt
