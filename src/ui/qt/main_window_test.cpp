// The Qt window in-process on the offscreen platform: layout, font, the batch through the
// real file dialog, the warning, and the help box.
#include <QApplication>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/file_system.h"
#include "convert/text_encoding.h"
#include "ui/batch.h"
#include "ui/help.h"
#include "ui/qt/main_window.h"
#include "ui/qt/qt_text.h"
#include "ui/ui_texts.h"

namespace qv::ui::qt {
namespace {

// The real file system, which also records every file opened for reading and lets the
// test look at the screen when that happens.
class WatchedFileSystem final : public FileSystem {
 public:
  std::vector<std::filesystem::path> opened;
  std::function<void()> on_open;

  std::error_code OpenForReading(const std::filesystem::path& name,
                                 std::unique_ptr<InputFile>& file) override {
    opened.push_back(name);
    if (on_open) on_open();
    return real_.OpenForReading(name, file);
  }
  std::error_code CreateExclusive(const std::filesystem::path& name,
                                  std::unique_ptr<OutputFile>& file) override {
    return real_.CreateExclusive(name, file);
  }
  std::error_code LinkStatus(const std::filesystem::path& name, FileStatus& status) override {
    return real_.LinkStatus(name, status);
  }
  std::error_code Remove(const std::filesystem::path& name) override { return real_.Remove(name); }
  std::error_code Rename(const std::filesystem::path& from,
                         const std::filesystem::path& to) override {
    return real_.Rename(from, to);
  }

 private:
  FileSystem& real_ = SystemFileSystem();
};

// Answers, in turn, each modal dialog that opens while `action` runs; a dialog a handler
// leaves open is rejected, and one with no handler left fails the test.
using ModalHandler = std::function<void(QWidget&)>;
void AnswerModals(const std::function<void()>& action, std::vector<ModalHandler> handlers,
                  int& answered) {
  answered = 0;
  QPointer<QWidget> last;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || modal == last || !modal->isVisible()) return;
    last = modal;
    if (answered < static_cast<int>(handlers.size())) handlers[answered](*modal);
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
  std::unique_ptr<ProgramState> state_;
  std::unique_ptr<MainWindow> window_;

  QString Name(const char* leaf) const { return dir_.filePath(leaf); }

  // Fills the open-file dialog with `typed` (names in the dialog's own syntax) and accepts
  // it; records the names it returned in `returned`.
  ModalHandler ChooseInDialog(const QString& typed, QStringList& returned) {
    return [this, typed, &returned](QWidget& modal) {
      auto* dialog = qobject_cast<QFileDialog*>(&modal);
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
      edit->setText(typed);
      QTest::keyClick(edit, Qt::Key_Return);
      QVERIFY(!dialog->isVisible());
      returned = dialog->selectedFiles();
    };
  }

  // Checks the frame and buttons against the window: centred, in order, 20 pixels apart.
  void CheckLayout() {
    const MainWindow& w = *window_;
    const QWidget& frame = *w.btnOPEN->parentWidget();
    const QRect f = frame.geometry();
    const QRect all = w.frmGLAV.rect();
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
    qputenv("HOME", QFile::encodeName(dir_.path()));
    fs_.opened.clear();
    fs_.on_open = nullptr;
    state_ = std::make_unique<ProgramState>(ProgramState{{}, TextEncoding::Utf8(), fs_});
    window_ = std::make_unique<MainWindow>();
    INIFORMA(*window_, *state_);
    window_->frmGLAV.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window_->frmGLAV));
  }

  void cleanup() {
    window_.reset();
    state_.reset();
    for (const QString& leaf : QDir(dir_.path()).entryList(QDir::Files))
      QFile::remove(dir_.filePath(leaf));
  }

  void windowTitleSizeCaptionsAndFont() {
    const MainWindow& w = *window_;
    QCOMPARE(w.frmGLAV.windowTitle(), QString("Перевод текста в строку"));
    QCOMPARE(w.frmGLAV.size(), QSize(280, 240));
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

  void buttonsStayCentred_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("as opened") << QSize(280, 240);
    QTest::newRow("enlarged") << QSize(640, 480);
    QTest::newRow("odd sizes") << QSize(401, 333);
  }

  void buttonsStayCentred() {
    QFETCH(QSize, size);
    const QSize button = window_->btnOPEN->size();
    window_->frmGLAV.resize(size);
    QTRY_COMPARE(window_->frmGLAV.size(), size);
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
    QImage screen_at_first, wait_drawn;
    fs_.on_open = [&] {
      if (fs_.opened.size() != 1) return;
      caption_at_first = button.text();
      screen_at_first = OnScreen(button);
      wait_drawn = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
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
    QCOMPARE(button.text(), ToQString(LoadCaption()));
  }

  void nameWithoutSuffixTakesTheDefault() {
    Write(Name("page.htm"), " p \n");
    QStringList returned;
    int answered = 0;
    AnswerModals([&] { QTest::mouseClick(window_->btnOPEN, Qt::LeftButton); },
                 {ChooseInDialog("page", returned)}, answered);
    QCOMPARE(answered, 1);
    QCOMPARE(Read(Name("page.htm")), QByteArray("p"));
  }

  void cancelLeavesEverythingAsItWas() {
    Write(Name("a.css"), " a ");
    QPushButton& button = *window_->btnOPEN;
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
    QCOMPARE(OnScreen(button), at_rest);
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
  QApplication app(argc, argv);
  qv::ui::qt::MainWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "main_window_test.moc"
