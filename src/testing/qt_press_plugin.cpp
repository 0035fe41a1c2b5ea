// A Qt plugin for tests that presses the real program's window from inside, the way a
// user would, with nothing added to the program. Qt loads it into any Qt program started
// with QT_PLUGIN_PATH naming its folder and QT_QPA_GENERIC_PLUGINS=quorvastpress:WHAT.
// Once the window is on screen it does WHAT:
//   exit   clicks the middle of the button captioned "Выход", through the window system's
//          mouse events (so it hits whatever stands there);
//   close  sends the window system's close request, as the close control on the frame does.
// It writes what it did to standard error, so a test can tell that the press happened.
#include <unistd.h>

#include <QApplication>
#include <QGenericPlugin>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <cstdio>

namespace {

// Returns the shown top-level widget whose window is exposed, or null.
QWidget* ExposedWindow() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowHandle() && widget->windowHandle()->isExposed())
      return widget;
  }
  return nullptr;
}

// Does `what` to `window`; ends the process with status 90 if it cannot.
void Press(QWidget& window, const QString& what) {
  if (what == "close") {
    std::fprintf(stderr, "quorvastpress: close\n");
    window.windowHandle()->close();
    return;
  }
  if (what == "exit") {
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
      if (button->text() != QString::fromUtf8("Выход")) continue;
      const QPoint centre = button->mapTo(&window, button->rect().center());
      std::fprintf(stderr, "quorvastpress: click %d,%d\n", centre.x(), centre.y());
      QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
      return;
    }
  }
  std::fprintf(stderr, "quorvastpress: cannot do \"%s\"\n", qUtf8Printable(what));
  ::_exit(90);
}

class PressPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "qt_press_plugin.json")

 public:
  QObject* create(const QString&, const QString& what) override {
    auto* watcher = new QTimer;
    watcher->setInterval(10);
    QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, what] {
      QWidget* window = ExposedWindow();
      if (!window) return;
      watcher->stop();
      Press(*window, what);
    });
    watcher->start();
    return watcher;  // Qt keeps it until the application ends
  }
};

}  // namespace

#include "qt_press_plugin.moc"
