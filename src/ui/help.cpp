#include "ui/help.h"

#include "flatten/flatten.h"
#include "ui/ui_texts.h"

#ifndef QUORVAST_HOMEPAGE
// The value must be a string literal, since it is joined to the literals around it in HelpLines.
#define QUORVAST_HOMEPAGE "https://quorvast.example.org/"
#endif

namespace qv::ui {
namespace {

// The program's file as users see it on this system.
#ifdef _WIN32
constexpr char kProgramFile[] = "quorvast.exe";
#else
constexpr char kProgramFile[] = "quorvast";
#endif

}  // namespace

std::vector<std::string> HelpLines() {
  return HelpTextLines(kProgramFile, kMaxLines, QUORVAST_HOMEPAGE);
}

std::string HelpText(std::string_view separator) {
  std::string VREM;
  const std::vector<std::string> lines = HelpLines();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Eleven lines get ten separators; an empty line shows as two in a row.
    if (i > 0) VREM += separator;
    VREM += lines[i];
  }
  return VREM;
}

}  // namespace qv::ui
