// The Qt window in-process on the offscreen platform: layout, font, the batch through the
// real file dialog, names typed there, Enter, dropped files, the warning, and the help box.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoding/text_encoding.h"
#include "replace/file_system.h"
#include "testing/watched_file_system.h"
#include "ui/batch.h"
#include "ui/help.h"
#include "ui/qt/main_window.h"
#include "ui/qt/open_dialog.h"
#include "ui/qt/qt_text.h"
#include "ui/qt/start_up.h"
#include "ui/ui_texts.h"

namespace qv::ui::qt {
namespace {

using qv::testkit::WatchedFileSystem;

// Answers, in turn, each modal dialog that opens while `action` runs; a dialog a handler
// leaves open is rejected, and one with no handler left fails the test.
using ModalHandler = std::function<void(QWidget&)>;
void AnswerModals(const std::function<void()>& action, std::vector<ModalHandler> handlers,
                  int& answered) {
  answered = 0;
  QPointer<QWidget> last;
  bool busy = false;  // a handler is at work; boxes it brings up are its own business
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (busy || !modal || modal == last || !modal->isVisible()) return;
    last = modal;
    busy = true;
    if (answered < static_cast<int>(handlers.size())) handlers[answered](*modal);
    busy = false;
    ++answered;
    if (auto* dialog = qobject_cast<QDialog*>(modal); dialog && dialog->isVisible())
      dialog->reject();
  });
  poll.start();
  action();
}

void Write(const QString& name, const QByteArray& content) {
  QFile file(name);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(content), content.size());
}

QByteArray Read(const QString& name) {
  QFile file(name);
  if (!file.open(QIODevice::ReadOnly)) return "<missing>";
  return file.readAll();
}

// What the screen shows inside `widget`.
QImage OnScreen(const QWidget& widget) {
  const QWidget& window = *widget.window();
  const QPoint at = widget.mapTo(&window, QPoint(0, 0));
  return window.screen()
      ->grabWindow(window.winId(), at.x(), at.y(), widget.width(), widget.height())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// What a message box showed.
struct BoxSeen {
  QString title, text, load_caption;  // load_caption: btnOPEN's caption while it showed
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
};

// Whether Qt's own Russian texts were found and loaded at start.
bool qt_texts_russian = false;

// Counts the paint events a widget gets while `counts` says so.
class PaintCounter final : public QObject {
 public:
  PaintCounter(QWidget& widget, std::function<bool()> counts)
      : QObject(&widget), counts_(std::move(counts)) {
    widget.installEventFilter(this);
  }
  int paints = 0;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && counts_()) ++paints;
    return false;
  }

 private:
  std::function<bool()> counts_;
};

// Returns mime data carrying `urls`, as a file manager's drag does.
std::unique_ptr<QMimeData> UrlDrag(const QList<QUrl>& urls) {
  auto mime = std::make_unique<QMimeData>();
  mime->setUrls(urls);
  return mime;
}

// Drags `mime` onto the middle of `window` and drops it there; returns whether the window
// took the drag and the drop.
bool DragAndDrop(QWidget& window, const QMimeData& mime) {
  const QPointF middle = QRectF(window.rect()).center();
  QDragEnterEvent enter(middle.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &enter);
  QDropEvent drop(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &drop);
  return enter.isAccepted() && drop.isAccepted();
}

// Types `text` into the dialog's name field, as a user does once the dialog has the focus
// (the dialog reads a field without the focus as a list of the files selected in it).
void TypeName(QFileDialog& dialog, QLineEdit& edit, const QString& text) {
  dialog.activateWindow();  // back from a message box, the offscreen platform needs it
  QVERIFY(QTest::qWaitForWindowActive(&dialog));
  edit.setFocus();
  QTRY_VERIFY(edit.hasFocus());
  edit.clear();
  for (QChar c : text)
    QTest::sendKeyEvent(QTest::Click, &edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
  QCOMPARE(edit.text(), text);
}

// Returns `text` without the "&" that marks a shortcut letter.
QString WithoutMnemonic(QString text) { return text.remove('&'); }

// Records the message box into `seen` and presses its OK button.
ModalHandler ReadAndCloseBox(const QPushButton& btnOPEN, BoxSeen& seen) {
  return [&btnOPEN, &seen](QWidget& modal) {
    auto* box = qobject_cast<QMessageBox*>(&modal);
    QVERIFY(box);
    seen = {box->windowTitle(), box->text(), btnOPEN.text(), box->icon(), box->standardButtons()};
    box->button(QMessageBox::Ok)->click();
  };
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  WatchedFileSystem fs_;
  TextEncoding encoding_ = TextEncoding::Utf8();
  ConversionContext context_{encoding_, fs_};
  FileNames files_;
  std::unique_ptr<MainWindow> window_;

  QString Name(const QString& leaf) const { return dir_.filePath(leaf); }

  // Returns the file names the files under `dir_` named by `leaves` stand for, as the
  // batch sees them.
  std::vector<std::filesystem::path> Paths(const QStringList& leaves) const {
    std::vector<std::filesystem::path> paths;
    for (const QString& leaf : leaves) paths.push_back(ToPath(dir_.filePath(leaf)));
    return paths;
  }

  // Fills the open-file dialog with `typed` (names in the dialog's own syntax) and accepts
  // it; records the names it returned in `returned`.
  ModalHandler ChooseInDialog(const QString& typed, QStringList& returned) {
    return [this, typed, &returned](QWidget& modal) {
      auto* dialog = dynamic_cast<OpenDialog*>(&modal);
      QVERIFY(dialog);
      QCOMPARE(dialog->windowTitle(), ToQString(kDialogTitle));
      QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFiles);
      QCOMPARE(dialog->nameFilters(),
               QStringList({"web files (*.htm *.html *.js *.css)", "All files (*)"}));
      QCOMPARE(dialog->selectedNameFilter(), QString("web files (*.htm *.html *.js *.css)"));
      QCOMPARE(dialog->defaultSuffix(), QString("htm"));
      QCOMPARE(QDir(dialog->directory()).canonicalPath(), QDir(dir_.path()).canonicalPath());
      auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
      QVERIFY(edit);
      QCOMPARE(edit->text(), QString());
      TypeName(*dialog, *edit, typed);
      QTest::keyClick(edit, Qt::Key_Return);
      QVERIFY(!dialog->isVisible());
      for (const std::filesystem::path& name : dialog->chosen())
        returned << QFile::decodeName(QByteArray::fromStdString(name.string()));
    };
  }

  // Checks the frame and buttons against the window: centred, in order, 20 pixels apart.
  void CheckLayout() {
    const MainWindow& w = *window_;
    const QWidget& frame = *w.btnOPEN->parentWidget();
    const QRect f = frame.geometry();
    const QRect all = w.rect();
    QVERIFY2(qAbs((f.left() - all.left()) - (all.right() - f.right())) <= 1, "across");
    QVERIFY2(qAbs((f.top() - all.top()) - (all.bottom() - f.bottom())) <= 1, "down");
    const QPushButton* order[] = {w.btnOPEN, w.btnHELP, w.btnEXIT};
    int top = 0;
    for (const QPushButton* button : order) {
      QCOMPARE(button->size(), ButtonSize(*w.btnOPEN));
      QCOMPARE(button->x(), 0);
      QCOMPARE(button->y(), top + kButtonPaddingY);
      top = button->geometry().bottom() + 1 + kButtonPaddingY;
    }
    QCOMPARE(f.size(), QSize(w.btnOPEN->width(), top));
  }

 private slots:
  void init() {
    QVERIFY(dir_.isValid());
    // A scratch home, where Qt would keep its settings.
    qputenv("HOME", QFile::encodeName(dir_.path()));
    qunsetenv("XDG_CONFIG_HOME");
    fs_.opened.clear();
    fs_.on_open = nullptr;
    window_ = std::make_unique<MainWindow>(files_, context_);
    window_->INIFORMA();
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
  }

  void cleanup() {
    window_.reset();
    for (const QString& leaf :
         QDir(dir_.path())
             .entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
      if (!QFile::remove(dir_.filePath(leaf))) QDir(dir_.filePath(leaf)).removeRecursively();
    }
  }

  void windowTitleSizeCaptionsAndFont() {
    const MainWindow& w = *window_;
    QCOMPARE(w.windowTitle(), QString("Перевод текста в строку"));
    QCOMPARE(w.size(), QSize(280, 240));
    QCOMPARE(w.btnOPEN->text(), QString("Загрузить\nфайлы"));
    QCOMPARE(w.btnHELP->text(), QString("Помощь"));
    QCOMPARE(w.btnEXIT->text(), QString("Выход"));
    for (const QPushButton* button : {w.btnOPEN, w.btnHELP, w.btnEXIT}) {
      const QFontInfo face(button->font());
      // Courier New itself, or a face made with its metrics.
      QVERIFY2(QStringList({"Courier New", "Liberation Mono", "Cousine"}).contains(face.family()),
               qPrintable(face.family()));
      QVERIFY(face.fixedPitch());
      QCOMPARE(face.pointSize(), 14);
      const QFontMetrics metrics(button->font());
      QCOMPARE(button->width(), 10 * metrics.averageCharWidth());
      // The caption, both lines of the first included, fits inside the style's frame.
      QStyleOptionButton option;
      option.initFrom(button);
      option.rect = button->rect();
      const QRect inside =
          button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
      const QRect text = metrics.boundingRect(QRect(), Qt::AlignCenter, button->text());
      QVERIFY2(inside.height() >= 2 * metrics.lineSpacing(), qPrintable(button->text()));
      QVERIFY2(inside.width() >= text.width(), qPrintable(button->text()));
      QVERIFY(inside.height() >= text.height());
    }
  }

  // The window carries the program's own icon, compiled in, in the sizes installed for
  // the menu entry; the boxes over the window show it too.
  void windowCarriesTheProgramsIcon() {
    const QIcon icon = window_->windowIcon();
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.availableSizes(), QList<QSize>({{16, 16}, {32, 32}, {48, 48}}));
    // The picture itself (a pixmap keeps its alpha premultiplied, so both are compared so).
    const auto premultiplied = QImage::Format_ARGB32_Premultiplied;
    QCOMPARE(icon.pixmap(48).toImage().convertToFormat(premultiplied),
             QImage(QUORVAST_ICONS "/quorvast-48.png").convertToFormat(premultiplied));
    qint64 help_icon = 0;
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(window_->btnHELP, Qt::LeftButton); },
                 {[&](QWidget& modal) { help_icon = modal.windowIcon().cacheKey(); }}, answered);
    QCOMPARE(answered, 1);
    QCOMPARE(help_icon, icon.cacheKey());
  }

  void buttonsStayCentred_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("as opened") << QSize(280, 240);
    QTest::newRow("enlarged") << QSize(640, 480);
    QTest::newRow("odd sizes") << QSize(401, 333);
  }

  void buttonsStayCentred() {
    QFETCH(QSize, size);
    const QSize button = window_->btnOPEN->size();
    window_->resize(size);
    QTRY_COMPARE(window_->size(), size);
    QApplication::processEvents();
    QCOMPARE(window_->btnOPEN->size(), button);
    CheckLayout();
  }

  void batchConvertsInTheDialogsOrderWithWaitOnScreen() {
    Write(Name("c.css"), " c {\n\tx: 1; }\n");
    Write(Name("a.js"), " var  a;\n");
    Write(Name("b.htm"), "<p>\n b </p>\n");
    QPushButton& button = *window_->btnOPEN;
    const QImage at_rest = OnScreen(button);
    QString caption_at_first;
    QImage screen_at_first, wait_drawn, window_at_first, window_drawn;
    // The dialog covered the window: the screen shows all of it at the first conversion.
    fs_.on_open = [&] {
      if (fs_.opened.size() != 1) return;
      caption_at_first = button.text();
      screen_at_first = OnScreen(button);
      wait_drawn = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
      window_at_first = OnScreen(*window_);
      window_drawn = window_->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    QStringList returned;
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(&button, Qt::LeftButton); },
                 {ChooseInDialog("\"c.css\" \"a.js\" \"b.htm\"", returned)}, answered);
    QCOMPARE(answered, 1);
    QCOMPARE(returned.size(), 3);
    std::vector<std::filesystem::path> expected;
    for (const QString& name : returned) expected.push_back(ToPath(name));
    QVERIFY(fs_.opened == expected);
    QCOMPARE(QFileInfo(returned[0]).fileName(), QString("c.css"));
    QCOMPARE(Read(Name("c.css")), QByteArray("c {x: 1; }"));
    QCOMPARE(Read(Name("c.css.bak")), QByteArray(" c {\n\tx: 1; }\n"));
    QCOMPARE(Read(Name("a.js")), QByteArray("var a;"));
    QCOMPARE(Read(Name("b.htm")), QByteArray("<p>b </p>"));
    QCOMPARE(Read(Name("b.htm.bak")), QByteArray("<p>\n b </p>\n"));
    // "Ждите..." was painted on the screen before the first file was opened.
    QCOMPARE(caption_at_first, QString("Ждите..."));
    QVERIFY(screen_at_first != at_rest);
    QCOMPARE(screen_at_first, wait_drawn);
    QCOMPARE(window_at_first, window_drawn);
    QCOMPARE(button.text(), ToQString(LoadCaption()));
  }

  // Names typed into the dialog, one after another with Enter, are read in the folder the
  // dialog shows. "dir/" in `files` makes a folder; `refused` names the typed names the
  // dialog answers with "not found", staying open.
  void typedNamesAreReadInTheDialogsFolder_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("filter");
    QTest::addColumn<QStringList>("typed");
    QTest::addColumn<QStringList>("refused");
    QTest::addColumn<QStringList>("converted");
    QTest::newRow("folder entered")
        << QStringList{"Разное/", "Разное/a.css"} << 0 << QStringList{"Разное", "a.css"}
        << QStringList{} << QStringList{"Разное/a.css"};
    QTest::newRow("path through a folder")
        << QStringList{"css/", "css/a.css"} << 0 << QStringList{"css/a.css"} << QStringList{}
        << QStringList{"css/a.css"};
    QTest::newRow("no extension, all files") << QStringList{"notes"} << 1 << QStringList{"notes"}
                                             << QStringList{} << QStringList{"notes"};
    QTest::newRow("no extension, as typed first")
        << QStringList{"page", "page.htm"} << 0 << QStringList{"page"} << QStringList{}
        << QStringList{"page"};
    QTest::newRow("default extension when nothing is there")
        << QStringList{"page.htm"} << 0 << QStringList{"page"} << QStringList{}
        << QStringList{"page.htm"};
    QTest::newRow("no default extension after an extension")
        << QStringList{"lib.min.htm"} << 0 << QStringList{"lib.min", "lib.min.htm"}
        << QStringList{"lib.min"} << QStringList{"lib.min.htm"};
    QTest::newRow("nothing of the name")
        << QStringList{"a.css"} << 0 << QStringList{"missing", "a.css"}
        << QStringList{"missing.htm"} << QStringList{"a.css"};
    QTest::newRow("several quoted")
        << QStringList{"b.js", "a", "a.htm"} << 0 << QStringList{"\"b.js\" \"a\""} << QStringList{}
        << QStringList{"b.js", "a"};
  }

  void typedNamesAreReadInTheDialogsFolder() {
    QFETCH(QStringList, files);
    QFETCH(int, filter);
    QFETCH(QStringList, typed);
    QFETCH(QStringList, refused);
    QFETCH(QStringList, converted);
    for (const QString& file : files) {
      if (file.endsWith('/'))
        QVERIFY(QDir(dir_.path()).mkpath(file));
      else
        Write(Name(file), " x \n");
    }
    // None of the typed names stands in the program's working folder.
    for (const QString& name : typed) QVERIFY(!QFileInfo::exists(name));
    QStringList refusals;
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(window_->btnOPEN, Qt::LeftButton); },
                 {[&](QWidget& modal) {
                   auto* dialog = qobject_cast<QFileDialog*>(&modal);
                   QVERIFY(dialog);
                   dialog->selectNameFilter(dialog->nameFilters()[filter]);
                   auto* edit = dialog->findChild<QLineEdit*>("fileNameEdit");
                   QVERIFY(edit);
                   // Answers the "not found" box that a typed name may bring up.
                   QTimer refusal;
                   refusal.setSingleShot(true);
                   refusal.setInterval(0);
                   QObject::connect(&refusal, &QTimer::timeout, [&] {
                     auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                     if (!box) return refusal.start();
                     refusals << box->text().section('\n', 0, 0);
                     box->button(QMessageBox::Ok)->click();
                   });
                   for (qsizetype i = 0; i < typed.size(); ++i) {
                     TypeName(*dialog, *edit, typed[i]);
                     refusal.start();
                     QTest::keyClick(edit, Qt::Key_Return);
                     refusal.stop();
                     QCOMPARE(dialog->isVisible(), i + 1 < typed.size());
                   }
                 }},
                 answered);
    QCOMPARE(answered, 1);
    QCOMPARE(refusals, refused);
    QVERIFY(fs_.opened == Paths(converted));
    for (const QString& file : files) {
      if (file.endsWith('/')) continue;
      QCOMPARE(Read(Name(file)), QByteArray(converted.contains(file) ? "x" : " x \n"));
    }
  }

  void cancelLeavesEverythingAsItWas() {
    Write(Name("a.css"), " a ");
    QPushButton& button = *window_->btnOPEN;
    QTRY_VERIFY(button.hasFocus());
    // The screen once it shows the button as it paints itself now.
    QTRY_COMPARE(OnScreen(button), button.grab().toImage().convertToFormat(QImage::Format_RGB32));
    const QImage at_rest = OnScreen(button);
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(&button, Qt::LeftButton); }, {[](QWidget& modal) {
                   QVERIFY(qobject_cast<QFileDialog*>(&modal));
                   static_cast<QDialog&>(modal).reject();
                 }},
                 answered);
    QCOMPARE(answered, 1);  // the dialog, and no message after it
    QVERIFY(fs_.opened.empty());
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), QStringList({"a.css"}));
    QCOMPARE(Read(Name("a.css")), QByteArray(" a "));
    QCOMPARE(button.text(), ToQString(LoadCaption()));
    // Back in the window, as a window manager brings it back, the button looks as before.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    QVERIFY(button.hasFocus());
    QTRY_COMPARE(OnScreen(button), at_rest);
  }

  void failureAtTheSecondStopsTheBatchWithAWarning() {
    Write(Name("1.css"), " one ");
    Write(Name("2.css"), "bad \xff text");  // not UTF-8
    Write(Name("3.css"), " three ");
    QStringList returned;
    BoxSeen warning;
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(window_->btnOPEN, Qt::LeftButton); },
                 {ChooseInDialog("\"1.css\" \"2.css\" \"3.css\"", returned),
                  ReadAndCloseBox(*window_->btnOPEN, warning)},
                 answered);
    QCOMPARE(answered, 2);
    QCOMPARE(returned.size(), 3);
    QCOMPARE(Read(Name("1.css")), QByteArray("one"));
    QCOMPARE(Read(Name("2.css")), QByteArray("bad \xff text"));
    QCOMPARE(Read(Name("3.css")), QByteArray(" three "));
    QVERIFY(!QFile::exists(Name("2.css.bak")));
    QVERIFY(!QFile::exists(Name("3.css.bak")));
    QCOMPARE(QFileInfo(QString::fromStdString(fs_.opened.back().string())).fileName(),
             QString("2.css"));
    // The caption is back before the warning shows, and stays so.
    QCOMPARE(warning.load_caption, ToQString(LoadCaption()));
    QCOMPARE(window_->btnOPEN->text(), ToQString(LoadCaption()));
    QCOMPARE(warning.title, QString("quorvast"));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QVERIFY2(warning.text.contains("\"" + Name("2.css") + "\""), qPrintable(warning.text));
    QVERIFY2(warning.text.contains("1 из 3"), qPrintable(warning.text));
  }

  // Return and the keypad's Enter press the button that has the focus.
  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
  }

  void enterPressesTheFocusedButton() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    const auto press = [&](QPushButton& button) {
      // A closed dialog leaves no window active on this platform.
      window_->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(window_.get()));
      button.setFocus();
      QTRY_VERIFY(button.hasFocus());
      QTest::keyClick(&button, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    };
    QString dialog_title;
    BoxSeen help;
    int answered = 0;
    AnswerModals([&] { press(*window_->btnOPEN); }, {[&](QWidget& modal) {
                   QVERIFY(qobject_cast<QFileDialog*>(&modal));
                   dialog_title = modal.windowTitle();
                 }},
                 answered);
    QCOMPARE(answered, 1);
    QCOMPARE(dialog_title, ToQString(kDialogTitle));
    AnswerModals([&] { press(*window_->btnHELP); }, {ReadAndCloseBox(*window_->btnOPEN, help)},
                 answered);
    QCOMPARE(answered, 1);
    QCOMPARE(help.text, ToQString(HelpText("\n")));
    // Exit ends the event loop with status 0; were Enter lost, it would end with 7.
    QVERIFY(window_->isVisible());
    QTimer press_exit, lost;
    press_exit.setSingleShot(true);
    lost.setSingleShot(true);
    QObject::connect(&press_exit, &QTimer::timeout, [&] {
      press(*window_->btnEXIT);
      lost.start(0);
    });
    QObject::connect(&lost, &QTimer::timeout, [&] {
      if (window_->isVisible()) QCoreApplication::exit(7);
    });
    press_exit.start(0);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!window_->isVisible());
  }

  // Files dropped from a file manager go as one batch, in the order of the drop, with
  // "Ждите..." meanwhile; a folder among them stops the batch with the warning.
  void droppedFilesAreConvertedAsOneBatch() {
    Write(Name("b.css"), " b {\n}\n");
    Write(Name("стиль.css"), " с {\n}\n");
    Write(Name("last.js"), " z ");
    QVERIFY(QDir(dir_.path()).mkdir("site"));
    // The file manager's window may have covered this one, which the window system need
    // not have said yet, and the batch keeps the event loop waiting: once "Ждите..."
    // shows, every part of the window is painted before the first conversion.
    QWidget* const parts[] = {window_.get(), window_->btnOPEN, window_->btnHELP, window_->btnEXIT};
    std::vector<PaintCounter*> painted;
    for (QWidget* part : parts) {
      painted.push_back(
          new PaintCounter(*part, [this] { return window_->btnOPEN->text() == "Ждите..."; }));
    }
    QApplication::processEvents();
    QStringList captions;
    std::vector<int> paints_at_first;
    fs_.on_open = [&] {
      captions << window_->btnOPEN->text();
      if (paints_at_first.empty()) {
        for (const PaintCounter* counter : painted) paints_at_first.push_back(counter->paints);
      }
    };
    auto first =
        UrlDrag({QUrl::fromLocalFile(Name("b.css")), QUrl::fromLocalFile(Name("стиль.css"))});
    int answered = 0;
    AnswerModals(
        [&] {
          QVERIFY(DragAndDrop(*window_, *first));
          QTRY_COMPARE(fs_.opened.size(), std::size_t{2});
        },
        {}, answered);
    QCOMPARE(answered, 0);
    QVERIFY(fs_.opened == Paths({"b.css", "стиль.css"}));
    QCOMPARE(captions, QStringList({"Ждите...", "Ждите..."}));
    QCOMPARE(paints_at_first.size(), std::size(parts));
    for (std::size_t i = 0; i < std::size(parts); ++i)
      QVERIFY2(paints_at_first[i] > 0, qPrintable("part " + QString::number(i)));
    QCOMPARE(Read(Name("b.css")), QByteArray("b {}"));
    QCOMPARE(Read(Name("стиль.css")), QByteArray("с {}"));
    QCOMPARE(Read(Name("стиль.css.bak")), QByteArray(" с {\n}\n"));
    QCOMPARE(window_->btnOPEN->text(), ToQString(LoadCaption()));

    fs_.opened.clear();
    auto second = UrlDrag({QUrl::fromLocalFile(Name("b.css")), QUrl::fromLocalFile(Name("site")),
                           QUrl::fromLocalFile(Name("last.js"))});
    BoxSeen warning;
    AnswerModals(
        [&] {
          QVERIFY(DragAndDrop(*window_, *second));
          QTRY_COMPARE(answered, 1);
        },
        {ReadAndCloseBox(*window_->btnOPEN, warning)}, answered);
    QCOMPARE(answered, 1);
    QVERIFY(fs_.opened == Paths({"b.css", "site"}));
    QCOMPARE(warning.icon, QMessageBox::Warning);
    QVERIFY2(warning.text.contains("\"" + Name("site") + "\""), qPrintable(warning.text));
    QVERIFY2(warning.text.contains("1 из 3"), qPrintable(warning.text));
    QCOMPARE(Read(Name("last.js")), QByteArray(" z "));
    QVERIFY(QFileInfo(Name("site")).isDir());
    QVERIFY(!QFileInfo::exists(Name("site.bak")));
    QCOMPARE(window_->btnOPEN->text(), ToQString(LoadCaption()));
  }

  // A drag that carries no local file (web addresses, plain text) is not taken.
  void dropWithoutLocalFilesDoesNothing() {
    Write(Name("a.css"), " a ");
    auto web = UrlDrag({QUrl("https://example.org/a.css")});
    auto text = std::make_unique<QMimeData>();
    text->setText(Name("a.css"));
    for (const QMimeData* mime : {web.get(), text.get()}) {
      QVERIFY(!DragAndDrop(*window_, *mime));
      QTest::qWait(50);
    }
    QVERIFY(fs_.opened.empty());
    QCOMPARE(Read(Name("a.css")), QByteArray(" a "));
    QCOMPARE(QDir(dir_.path()).entryList(QDir::Files), QStringList({"a.css"}));
  }

  // A drag is taken, on entering and on moving over the window, only when it carries a
  // local file, one among web addresses included: the cursor says so before any drop.
  void dragsAreTakenOnlyWithLocalFiles_data() {
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("taken");
    QTest::newRow("local file") << QList<QUrl>{QUrl::fromLocalFile("/tmp/a.css")} << QString()
                                << true;
    QTest::newRow("web address and local file")
        << QList<QUrl>{QUrl("https://example.org/a.css"), QUrl::fromLocalFile("/tmp/a.css")}
        << QString() << true;
    QTest::newRow("web address") << QList<QUrl>{QUrl("https://example.org/a.css")} << QString()
                                 << false;
    QTest::newRow("text naming a file") << QList<QUrl>{} << QString("/tmp/a.css") << false;
  }

  void dragsAreTakenOnlyWithLocalFiles() {
    QFETCH(QList<QUrl>, urls);
    QFETCH(QString, text);
    QFETCH(bool, taken);
    QMimeData mime;
    if (!urls.isEmpty()) mime.setUrls(urls);
    if (!text.isEmpty()) mime.setText(text);
    const QPoint middle = window_->rect().center();
    QDragEnterEvent enter(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &enter);
    QCOMPARE(enter.isAccepted(), taken);
    QDragMoveEvent move(middle, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(window_.get(), &move);
    QCOMPARE(move.isAccepted(), taken);
    QVERIFY(fs_.opened.empty());
  }

  // The dialog's own words come in Russian when Qt's translations are installed.
  void dialogSpeaksRussian() {
    if (!qt_texts_russian) QSKIP("Qt's Russian translations are not installed");
    QStringList buttons;
    QString look_in;
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(window_->btnOPEN, Qt::LeftButton); },
                 {[&](QWidget& modal) {
                   auto* box = modal.findChild<QDialogButtonBox*>();
                   QVERIFY(box);
                   for (QAbstractButton* button : box->buttons())
                     buttons << WithoutMnemonic(button->text());
                   auto* label = modal.findChild<QLabel*>("lookInLabel");
                   QVERIFY(label);
                   look_in = label->text();
                 }},
                 answered);
    QCOMPARE(answered, 1);
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Открыть", "Отмена"}));
    QVERIFY2(look_in != "Look in:" && !look_in.isEmpty(), qPrintable(look_in));
  }

  // Under the C locale too, the dialog's list gives dates and sizes in the Russian format and
  // Qt's Russian word for a folder, at the dialog's first size, in columns wide enough for
  // all they hold and within the list's width.
  void dialogListsInRussianInWholeColumns() {
    QVERIFY(QDir(dir_.path()).mkdir("Разное"));
    Write(Name("site.css"), QByteArray(2000, 'x'));
    QFile file(Name("site.css"));
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime(QDate(2026, 12, 31), QTime(14, 5)),
                             QFileDevice::FileModificationTime));
    file.close();
    QStringList folder_row, file_row, clipped;
    int header_width = 0, list_width = 0;
    int answered = 0;
    AnswerModals(
        [&] { QTest::mouseClick(window_->btnOPEN, Qt::LeftButton); }, {[&](QWidget& modal) {
          auto* view = modal.findChild<QTreeView*>("treeView");
          QVERIFY(view);
          QAbstractItemModel& list = *view->model();
          const auto row = [&](int r) {
            QStringList cells;
            for (int c = 0; c < list.columnCount(view->rootIndex()); ++c)
              cells << list.index(r, c, view->rootIndex()).data().toString();
            return cells;
          };
          // The folder's type and the file's date come in from another thread.
          QTRY_COMPARE(list.rowCount(view->rootIndex()), 2);
          QTRY_VERIFY(!row(0)[2].isEmpty() && !row(1)[3].isEmpty());
          QApplication::processEvents();
          folder_row = row(0);
          file_row = row(1);
          QStyleOptionViewItem option;
          option.initFrom(view);
          option.decorationSize = QSize(16, 16);
          for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 4; ++c) {
              const QModelIndex index = list.index(r, c, view->rootIndex());
              const int needed = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
              if (needed > view->columnWidth(c)) clipped << index.data().toString();
            }
          }
          header_width = view->header()->length();
          list_width = view->viewport()->width();
        }},
        answered);
    QCOMPARE(answered, 1);
    QCOMPARE(folder_row[0], QString("Разное"));
    QCOMPARE(file_row[0], QString("site.css"));
    QCOMPARE(file_row[3], QString("31.12.2026 14:05"));
    QCOMPARE(file_row[1], QString("1,95 KiB"));
    if (qt_texts_russian) QCOMPARE(folder_row[2], QString("Папка"));
    QCOMPARE(clipped, QStringList());
    QVERIFY2(header_width <= list_width,
             qPrintable(QString("%1 > %2").arg(header_width).arg(list_width)));
  }

  // The program keeps no state: a batch through the dialog writes nothing under HOME
  // besides the converted files.
  void noSettingsAreWritten() {
    Write(Name("a.css"), " a ");
    QStringList returned;
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(window_->btnOPEN, Qt::LeftButton); },
                 {ChooseInDialog("a.css", returned)}, answered);
    QCOMPARE(answered, 1);
    QCOMPARE(Read(Name("a.css")), QByteArray("a"));
    window_.reset();  // the dialog is long gone; so is the window
    QCOMPARE(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"a.css", "a.css.bak"}));
  }

  // The help text can be selected with the mouse and from the keyboard, and copied.
  void helpTextCanBeSelectedAndCopied() {
    QApplication::clipboard()->clear();
    QString line_copied, all_copied;
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(window_->btnHELP, Qt::LeftButton); },
                 {[&](QWidget& modal) {
                   auto* label = modal.findChild<QLabel*>("qt_msgbox_label");
                   QVERIFY(label);
                   QVERIFY(label->textInteractionFlags() & Qt::TextSelectableByMouse);
                   label->setFocus();
                   QTRY_VERIFY(label->hasFocus());
                   // The first line, a character at a time, as a keyboard user does.
                   QTest::keyClick(label, Qt::Key_Home, Qt::ControlModifier);
                   for (qsizetype i = 0; i < ToQString(HelpLines()[0]).size(); ++i)
                     QTest::keyClick(label, Qt::Key_Right, Qt::ShiftModifier);
                   QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
                   line_copied = QApplication::clipboard()->text();
                   QTest::keyClick(label, Qt::Key_A, Qt::ControlModifier);
                   QTest::keyClick(label, Qt::Key_C, Qt::ControlModifier);
                   all_copied = QApplication::clipboard()->text();
                 }},
                 answered);
    QCOMPARE(answered, 1);
    QCOMPARE(line_copied, ToQString(HelpLines()[0]));
    QCOMPARE(all_copied, ToQString(HelpText("\n")));
  }

  void helpShowsTheTextEveryTime() {
    for (int press = 0; press < 2; ++press) {
      BoxSeen help;
      int answered = 0;
      AnswerModals([&] { QTest::mouseClick(window_->btnHELP, Qt::LeftButton); },
                   {ReadAndCloseBox(*window_->btnOPEN, help)}, answered);
      QCOMPARE(answered, 1);
      QCOMPARE(help.title, QString("quorvast"));
      QCOMPARE(help.icon, QMessageBox::Information);
      QCOMPARE(help.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
      QCOMPARE(help.text, ToQString(HelpText("\n")));
      QCOMPARE(help.text.split('\n').size(), static_cast<qsizetype>(HelpLines().size()));
    }
  }
};

}  // namespace qv::ui::qt

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The system's locale the plain one, in which Qt writes English: what the window shows in
  // Russian is the program's doing.
  qputenv("LC_ALL", "C.UTF-8");
  QApplication app(argc, argv);
  // Windows come and go between the tests; only the Exit button may end the event loop.
  QApplication::setQuitOnLastWindowClosed(false);
  qv::ui::qt::qt_texts_russian = qv::ui::qt::MakeQtRussian(app);
  qv::ui::qt::MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
