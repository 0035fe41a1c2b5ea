// The load and help buttons' actions in the Qt window.
#pragma once

#include <QWidget>

#include <filesystem>
#include <vector>

#include "app/program_state.h"
#include "ui/qt/main_window.h"

namespace qv::ui::qt {

// Shows the open-file dialog over `parent`; returns the chosen names in the dialog's
// order, none if it was cancelled.
std::vector<std::filesystem::path> ChooseFiles(QWidget& parent);

// The load button's action: the shared batch, with the Qt dialog, caption and warning.
void OPENFILE(MainWindow& window, ProgramState& state);

// The help button's action: shows the help text in an information box over `frmGLAV`.
void HELP(QWidget& frmGLAV);

}  // namespace qv::ui::qt
