// Passing the program's UTF-8 texts and file names to Qt and back.
#pragma once

#include <QFile>
#include <QString>

#include <filesystem>
#include <string_view>

namespace qv::ui::qt {

// Returns `utf8` as a QString.
inline QString ToQString(std::string_view utf8) {
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Returns the file name Qt gives as `name` in the file system's own bytes.
inline std::filesystem::path ToPath(const QString& name) {
  return std::filesystem::path(QFile::encodeName(name).toStdString());
}

}  // namespace qv::ui::qt
