// The load and help buttons' actions in the Qt window, and the batch of a drop.
#pragma once

#include <QWidget>

#include <filesystem>
#include <vector>

#include "convert/file_names.h"
#include "ui/qt/main_window.h"

namespace qv::ui::qt {

// Shows the open-file dialog over `parent`; returns the chosen names in the dialog's
// order, none if it was cancelled.
std::vector<std::filesystem::path> ChooseFiles(QWidget& parent);

// The load button's action: the shared batch, with the Qt dialog, caption and warning.
void OPENFILE(MainWindow& window, FileNames& files, const ConversionContext& context);

// Converts FAILY, the files dropped onto the window, as one batch, as OPENFILE does.
void DROPFILES(MainWindow& window, const std::vector<std::filesystem::path>& FAILY,
               FileNames& files, const ConversionContext& context);

// The help button's action: shows the help text, which can be selected and copied, in an
// information box over `frmGLAV`.
void HELP(QWidget& frmGLAV);

}  // namespace qv::ui::qt
