#include "ui/qt/open_dialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QSettings>
#include <QTreeView>

#include "ui/qt/qt_text.h"
#include "ui/ui_texts.h"

namespace qv::ui::qt {
namespace {

// A folder that cannot exist: /dev/null is no folder.
constexpr char kNoSettingsFolder[] = "/dev/null";

// Returns `filter` as Qt writes a name filter: "web files (*.htm *.html *.js *.css)".
QString NameFilter(const FileFilter& filter) {
  QStringList patterns;
  for (std::string_view pattern : filter.patterns) {
    if (!pattern.empty()) patterns << ToQString(pattern);
  }
  return ToQString(filter.name) + " (" + patterns.join(' ') + ")";
}

// Returns `typed` as a full name: itself when absolute, from the home folder when it
// starts with "~/", else inside `folder`.
QString FullName(const QString& folder, const QString& typed) {
  if (QDir::isAbsolutePath(typed)) return QDir::cleanPath(typed);
  if (typed == "~" || typed.startsWith("~/"))
    return QDir::cleanPath(QDir::homePath() + typed.mid(1));
  return QDir::cleanPath(folder + '/' + typed);
}

// The columns of the dialog's detailed list, as the file system model numbers them.
enum Column { kNameColumn, kSizeColumn, kTypeColumn, kDateColumn };

// The dialog's list of files with sizes and dates in the program's locale: the file system
// model writes them in the system's, which is English under the C locale.
class ProgramLocaleFiles final : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role == Qt::DisplayRole && files) {
      const QModelIndex file = mapToSource(index);
      if (index.column() == kSizeColumn && !files->isDir(file))
        return QLocale().formattedDataSize(files->size(file));
      if (index.column() == kDateColumn)
        return QLocale().toString(files->lastModified(file), QLocale::ShortFormat);
    }
    return QIdentityProxyModel::data(index, role);
  }
};

// Sizes the columns of the dialog's detailed list to what they hold, as it comes in; the
// name takes the width left.
void FitColumns(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>("treeView");
  if (!view) return;
  QHeaderView& header = *view->header();
  header.setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
  for (int column : {kSizeColumn, kTypeColumn, kDateColumn})
    header.setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

}  // namespace

QStringList TypedNames(const QString& text) {
  if (!text.contains('"')) return text.isEmpty() ? QStringList() : QStringList{text};
  // "a" "b" "c": every second piece between the quotes is a name.
  const QStringList pieces = text.split('"');
  QStringList names;
  for (qsizetype i = 1; i < pieces.size(); i += 2) {
    if (!pieces[i].isEmpty()) names << pieces[i];
  }
  return names;
}

TypedName ResolveTypedName(const QString& folder, const QString& typed, const QString& suffix) {
  TypedName name{FullName(folder, typed)};
  QFileInfo info(name.path);
  if (!info.exists() && !suffix.isEmpty() && !info.fileName().contains('.')) {
    name.path += '.' + suffix;
    info.setFile(name.path);
  }
  name.found = info.exists();
  name.folder = info.isDir();
  return name;
}

OpenDialog::OpenDialog(QWidget* parent)
    : QFileDialog(parent, ToQString(kDialogTitle), QDir::homePath()) {
  // Qt's own dialog, the same on every desktop.
  setOption(QFileDialog::DontUseNativeDialog);
  setAcceptMode(QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::ExistingFiles);
  QStringList filters;
  for (const FileFilter& filter : kFilters) filters << NameFilter(filter);
  setNameFilters(filters);
  selectNameFilter(filters.front());
  setDefaultSuffix(ToQString(kDefaultSuffix));
  selectFile(QString());
  setProxyModel(new ProgramLocaleFiles(this));
  FitColumns(*this);
}

void OpenDialog::accept() {
  auto* edit = findChild<QLineEdit*>("fileNameEdit");
  const QStringList typed = edit ? TypedNames(edit->text()) : QStringList();
  if (typed.isEmpty()) return;
  const QString folder = directory().absolutePath();
  std::vector<std::filesystem::path> names;
  for (const QString& one : typed) {
    const TypedName name = ResolveTypedName(folder, one, defaultSuffix());
    if (!name.found) {
      // Qt's own words for it, in the language of its translations.
      const QString message = QCoreApplication::translate(
          "QFileDialog", "%1\nFile not found.\nPlease verify the correct file name was given.");
      QMessageBox::warning(this, windowTitle(), message.arg(QFileInfo(name.path).fileName()));
      return;
    }
    if (name.folder) {
      setDirectory(name.path);
      edit->clear();
      return;
    }
    names.push_back(ToPath(name.path));
  }
  chosen_ = std::move(names);
  QDialog::accept();
}

std::vector<std::filesystem::path> ChooseFilesDialog(QWidget& parent) {
  // The dialog keeps its history and last folder in the user's Qt settings; the program
  // keeps no state, so they are looked for, and written, where no file can be.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, kNoSettingsFolder);
  OpenDialog dialog(&parent);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.chosen();
}

}  // namespace qv::ui::qt
