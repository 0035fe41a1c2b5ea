// Files dropped onto the Qt window from a file manager.
#pragma once

#include <QMimeData>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <vector>

namespace qv::ui::qt {

// Returns the local files `mime` carries, in its order; none when it carries no local file
// (a drop of text or of web addresses, say).
std::vector<std::filesystem::path> DroppedFiles(const QMimeData& mime);

// What is done with the files of a drop.
using DropAction = std::function<void(const std::vector<std::filesystem::path>&)>;

// Makes `target` take drops that carry local files; `action` gets each drop's files once
// the drop is over, so that the file manager is not kept waiting for the batch.
void AcceptFileDrops(QWidget& target, DropAction action);

}  // namespace qv::ui::qt
