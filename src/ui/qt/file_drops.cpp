/*
 * Lets a widget take files dropped onto it. An event filter accepts drags that carry local files
 * and passes a drop's files to the action through the event queue.
 */
#include "ui/qt/file_drops.h"

#include <QDropEvent>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QUrl>

#include <utility>

#include "ui/qt/qt_text.h"

namespace qv::ui::qt {
namespace {

// Watches a widget's drag and drop events.
class DropFilter final : public QObject {
 public:
  // The target becomes the filter's parent and deletes it.
  DropFilter(QWidget& target, DropAction action) : QObject(&target), action_(std::move(action)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        // Drag enter and move events both derive from QDropEvent, so one cast serves both.
        auto* drag = static_cast<QDropEvent*>(event);
        if (!DroppedFiles(*drag->mimeData()).empty()) drag->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        std::vector<std::filesystem::path> files = DroppedFiles(*drop->mimeData());
        if (files.empty()) return true;
        drop->acceptProposedAction();
        // The queued call runs once control is back in the event loop. It owns its list of files,
        // and it is dropped if the filter is destroyed first.
        QMetaObject::invokeMethod(
            this, [this, files = std::move(files)] { action_(files); }, Qt::QueuedConnection);
        return true;
      }
      default:
        return QObject::eventFilter(watched, event);
    }
  }

 private:
  DropAction action_;
};

}  // namespace

std::vector<std::filesystem::path> DroppedFiles(const QMimeData& mime) {
  std::vector<std::filesystem::path> files;
  if (!mime.hasUrls()) return files;
  for (const QUrl& url : mime.urls()) {
    if (url.isLocalFile()) files.push_back(ToPath(url.toLocalFile()));
  }
  return files;
}

void AcceptFileDrops(QWidget& target, DropAction action) {
  target.setAcceptDrops(true);
  target.installEventFilter(new DropFilter(target, std::move(action)));
}

}  // namespace qv::ui::qt
