// Qt's own open-file dialog with the program's settings, reading typed names as the
// folder it shows them in.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <filesystem>
#include <vector>

namespace qv::ui::qt {

// Returns the names typed into a file dialog's name field: the quoted ones of
// "\"a.css\" \"b.js\"", else the whole text; none for an empty field.
QStringList TypedNames(const QString& text);

// What a typed name stands for in the dialog's folder.
struct TypedName {
  QString path;         // the full name it stands for
  bool folder = false;  // whether that is a folder, to be entered
  bool found = false;   // whether anything stands there
};

// Resolves `typed` against `folder`: the name as typed when something of that name exists,
// else with "." and `suffix` added when the typed name has no extension.
TypedName ResolveTypedName(const QString& folder, const QString& typed, const QString& suffix);

// The open-file dialog. A typed name is resolved against the folder the dialog shows (never
// the program's working folder), a typed folder is entered, and the default extension is
// added only to a name without one of which nothing exists. Its list gives sizes and dates
// in the program's locale, in columns as wide as what they hold.
class OpenDialog final : public QFileDialog {
 public:
  explicit OpenDialog(QWidget* parent);

  // Returns the full names accepted, in the order typed or selected.
  const std::vector<std::filesystem::path>& chosen() const { return chosen_; }

  // Takes the names in the name field, or enters the folder typed there.
  void accept() override;

 private:
  std::vector<std::filesystem::path> chosen_;
};

// Shows the open-file dialog modal over `parent`; returns the chosen names in the dialog's
// order, none if it was cancelled.
std::vector<std::filesystem::path> ChooseFilesDialog(QWidget& parent);

}  // namespace qv::ui::qt
