// A Qt plugin for tests that presses the real program's window from inside, the way a
// user would, with nothing added to the program. Qt loads it into any Qt program started
// with QT_PLUGIN_PATH naming its folder and QT_QPA_GENERIC_PLUGINS=quorvastpress:WHAT.
// Once the window is on screen it does WHAT:
//   exit   clicks the middle of the button captioned "Выход", through the window system's
//          mouse events (so it hits whatever stands there);
//   close  sends the window system's close request, as the close control on the frame does;
//   dialog clicks the load button, writes the captions of the open-file dialog's buttons
//          ("quorvastpress: dialog Open|Cancel"), cancels the dialog and clicks "Выход".
// It writes what it did to standard error, so a test can tell that the press happened.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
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

// Clicks the middle of the button of `window` captioned `caption`, through the window
// system's mouse events; returns false when there is no such button.
bool ClickButton(QWidget& window, const QString& caption) {
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->text() != caption) continue;
    const QPoint centre = button->mapTo(&window, button->rect().center());
    std::fprintf(stderr, "quorvastpress: click %d,%d\n", centre.x(), centre.y());
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, centre);
    return true;
  }
  return false;
}

// Once the open-file dialog shows, writes its buttons' captions, cancels it and clicks
// Exit in `window`.
void AnswerDialog(QWidget& window) {
  auto* watcher = new QTimer(&window);
  watcher->setInterval(10);
  QObject::connect(watcher, &QTimer::timeout, watcher, [watcher, &window] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    watcher->stop();
    QStringList captions;
    if (auto* box = dialog->findChild<QDialogButtonBox*>()) {
      for (QAbstractButton* button : box->buttons()) captions << button->text().remove('&');
    }
    captions.sort();
    std::fprintf(stderr, "quorvastpress: dialog %s\n", qUtf8Printable(captions.join('|')));
    dialog->reject();
    QTimer::singleShot(0, &window, [&window] {
      if (!ClickButton(window, QString::fromUtf8("Выход"))) ::_exit(90);
    });
  });
  watcher->start();
}

// Does `what` to `window`; ends the process with status 90 if it cannot.
void Press(QWidget& window, const QString& what) {
  if (what == "close") {
    std::fprintf(stderr, "quorvastpress: close\n");
    window.windowHandle()->close();
    return;
  }
  if (what == "exit" && ClickButton(window, QString::fromUtf8("Выход"))) return;
  if (what == "dialog") {
    AnswerDialog(window);
    if (ClickButton(window, QString::fromUtf8("Загрузить\nфайлы"))) return;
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
