#include "ui/qt/start_up.h"

#include <unistd.h>

#include <QLibraryInfo>
#include <QLocale>
#include <QString>
#include <QTranslator>
#include <QtGlobal>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/console.h"
#include "ui/ui_texts.h"

namespace qv::ui::qt {
namespace {

// A message Qt gave while starting.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};

std::vector<HeldMessage>& Held() {
  static std::vector<HeldMessage> held;
  return held;
}

QtMessageHandler& Previous() {
  static QtMessageHandler previous = nullptr;
  return previous;
}

void HoldOrFail(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  // Qt aborts once a handler returns from a fatal message, so this branch must not return.
  if (type == QtFatalMsg) {
    const char* display = std::getenv("DISPLAY");
    PrintError(NoDisplayLine(display ? display : ""));
    ::_exit(1);
  }
  Held().push_back({type, context.category ? context.category : "", text});
}

// Qt's own translation, with the words of the file icon provider (the file dialog's "Тип"
// column: "Folder" and its like) looked up where the translation keeps them, under the
// file dialog's name, when it has none under the provider's own.
class QtTexts final : public QTranslator {
 public:
  using QTranslator::QTranslator;

  QString translate(const char* context, const char* source, const char* disambiguation,
                    int n) const override {
    QString text = QTranslator::translate(context, source, disambiguation, n);
    if (text.isEmpty() && qstrcmp(context, "QAbstractFileIconProvider") == 0)
      text = QTranslator::translate("QFileDialog", source, disambiguation, n);
    return text;
  }
};

}  // namespace

std::string NoDisplayLine(const std::string& display) {
  return NoWindowLine(display.empty() ? std::string(kNoDisplayNamed) : DisplayUnavailable(display));
}

bool MakeQtRussian(QCoreApplication& app) {
  QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
  auto* translator = new QtTexts(&app);
  if (!translator->load("qtbase_ru", QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  return QCoreApplication::installTranslator(translator);
}

StartUpGuard::StartUpGuard() { Previous() = qInstallMessageHandler(HoldOrFail); }

StartUpGuard::~StartUpGuard() {
  // Restored before the replay: otherwise each message would be pushed back onto the list being
  // walked.
  qInstallMessageHandler(Previous());
  for (const HeldMessage& message : Held()) {
    const QMessageLogContext context(nullptr, 0, nullptr, message.category.c_str());
    qt_message_output(message.type, context, message.text);
  }
  Held().clear();
}

}  // namespace qv::ui::qt
