// Starting Qt: a display that cannot be reached ends the program with a Russian line.
#pragma once

#include <QCoreApplication>

#include <string>

namespace qv::ui::qt {

// Returns the line printed when the window cannot be opened on the display named `display`
// (the value of DISPLAY, empty when it is not set).
std::string NoDisplayLine(const std::string& display);

// Makes Qt Russian whatever the locale: its dates and sizes (the file dialog's) in the
// Russian format, and its own texts (the file dialog's, the message boxes' buttons) from
// Qt's translations when they are installed, with the few words they lack; without them
// the texts stay English. Returns whether the translations were found.
bool MakeQtRussian(QCoreApplication& app);

// While it lives, holds back Qt's messages; a fatal one (Qt's way of saying it found no
// display to open) prints NoDisplayLine and ends the process with status 1 instead of
// aborting. Its end hands the held messages on and puts Qt's own handling back.
class StartUpGuard {
 public:
  StartUpGuard();
  ~StartUpGuard();
  StartUpGuard(const StartUpGuard&) = delete;
  StartUpGuard& operator=(const StartUpGuard&) = delete;
};

}  // namespace qv::ui::qt
