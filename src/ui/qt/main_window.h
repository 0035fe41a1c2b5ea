// The main window frmGLAV with its three buttons, built with Qt Widgets.
#pragma once

#include <QFont>
#include <QIcon>
#include <QPushButton>
#include <QSize>
#include <QWidget>

#include "convert/file_names.h"

namespace qv::ui::qt {

// The program's one top-level window and the buttons INIFORMA puts into it.
struct MainWindow {
  QWidget frmGLAV;
  QPushButton* btnOPEN = nullptr;  // the batch changes its caption
  QPushButton* btnHELP = nullptr;
  QPushButton* btnEXIT = nullptr;
};

// Returns the program's icon, in the sizes its menu entry installs as pictures.
QIcon ProgramIcon();

// Returns the buttons' font: "Courier New", 14 points.
QFont ButtonFont();

// Returns the size of `button` in its font: 10 average characters wide, and 2 text lines
// high plus the frame its style draws around the caption.
QSize ButtonSize(const QPushButton& button);

// Fills `window`: title, icon, size, a frame kept centred by stretches, and the three buttons
// wired to OPENFILE, HELP and VYXOD; Enter presses the button that has the focus, and
// files dropped onto the window are converted as one batch. Batches convert through
// `files` and `context`, which must outlive the window.
void INIFORMA(MainWindow& window, FileNames& files, const ConversionContext& context);

// The Exit button's action: tells the event loop to end with status 0 and takes the window
// off the screen; RunWindowMode destroys it when the loop has returned.
void VYXOD(QWidget& frmGLAV);

}  // namespace qv::ui::qt
