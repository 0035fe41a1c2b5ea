// The main window frmGLAV with its three buttons, built with Qt Widgets.
#pragma once

#include <QDropEvent>
#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QSize>
#include <QWidget>

#include <filesystem>
#include <string_view>
#include <vector>

#include "replace/file_names.h"
#include "ui/batch.h"

namespace qv::ui::qt {

// Returns the program's icon, in the sizes its menu entry installs as pictures.
QIcon ProgramIcon();

// Returns the buttons' font: "Courier New", 14 points.
QFont ButtonFont();

// Returns the size of `button` in its font: 10 average characters wide, and 2 text lines
// high plus the frame its style draws around the caption.
QSize ButtonSize(const QPushButton& button);

// The program's one top-level window. It is also the batches' view of it: the open-file
// dialog over it, the load button's caption and a warning message box.
class MainWindow final : public QWidget, private BatchView {
 public:
  // Batches convert through `files` and `context`, which must outlive the window.
  MainWindow(FileNames& files, const ConversionContext& context)
      : files_(files), context_(context) {}

  // Fills the window: title, icon, size, a frame kept centred by stretches, and the three
  // buttons wired to OPENFILE, HELP and VYXOD; Enter presses the button that has the
  // focus, and files dropped onto the window are converted as one batch.
  void INIFORMA();

  // The buttons, top to bottom, made by INIFORMA; btnOPEN's caption changes during a batch.
  QPushButton* btnOPEN = nullptr;
  QPushButton* btnHELP = nullptr;
  QPushButton* btnEXIT = nullptr;

 private:
  // The load button's action: the shared batch over this window.
  void OPENFILE();
  // Converts FAILY, the files dropped onto the window, as one batch, as OPENFILE does.
  void DROPFILES(const std::vector<std::filesystem::path>& FAILY);
  // The help button's action: shows the help text, which can be selected and copied, in
  // an information box over the window.
  void HELP();
  // The Exit button's action: tells the event loop to end with status 0 and takes the
  // window off the screen; it is destroyed when the loop has returned.
  void VYXOD();

  // Drags that carry local files are taken; a drop's files are converted by DROPFILES
  // once the drop is over, so that the file manager is not kept waiting for the batch.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  std::vector<std::filesystem::path> ChooseFiles() override;
  void SetLoadCaption(std::string_view utf8) override;
  void ShowWarning(std::string_view utf8) override;

  FileNames& files_;                 // the names each conversion of a batch takes in turn
  const ConversionContext context_;  // what the conversions go through
};

}  // namespace qv::ui::qt
