#include "replace/conversion_error.h"

#include "encoding/locale_text.h"
#include "flatten/flatten.h"

namespace qv {
namespace {

// Returns a name in the quotes the messages use.
std::string Quoted(const std::filesystem::path& name) { return "\"" + DisplayName(name) + "\""; }

// Returns an extended attribute's name as a path, to be shown as names are: its bytes as
// they are on POSIX, UTF-8 on Windows.
std::filesystem::path AttributeName(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Returns the reason part of the message, after the file's name.
std::string ReasonText(FailureReason reason, const FailureDetails& d) {
  switch (reason) {
    case FailureReason::kOpenSource:
      if (d.code == std::errc::no_such_file_or_directory) {
        if (d.other.empty()) return "нет такого файла";
        return "нет такого файла; рядом лежит его резервная копия " + Quoted(d.other);
      }
      return "не удалось открыть файл: " + SystemReasonText(d.code);
    case FailureReason::kNotRegularFile:
      if (d.code == std::errc::is_a_directory) return "это папка, а не файл";
      return "это не обычный файл (канал, устройство или сокет)";
    case FailureReason::kReadOnly:
      return "файл помечен как доступный только для чтения; файл не изменён";
    case FailureReason::kInUse:
      return "этот файл сейчас преобразует другой запуск программы; файл не изменён";
    case FailureReason::kLockSource:
      return "не удалось заблокировать файл: " + SystemReasonText(d.code) + "; файл не изменён";
    case FailureReason::kReadSource:
      return "не удалось прочитать файл: " + SystemReasonText(d.code);
    case FailureReason::kCutsCharacter:
      return "строка " + std::to_string(d.line) +
             ": похоже, файл записан в UTF-8, а не в кодировке системы " + d.encoding +
             ", и преобразование разрезало бы символ в конце этой строки; файл не изменён";
    case FailureReason::kUtf16:
      return "файл записан в UTF-16 (начинается с метки порядка байтов), а программа читает "
             "текст в кодировке системы " +
             d.encoding + "; файл не изменён";
    case FailureReason::kTooManyLines:
      return "в файле больше " + std::to_string(kMaxLines) + " строк; файл не изменён";
    case FailureReason::kInvalidText:
      return "строка " + std::to_string(d.line) + " не читается в кодировке " + d.encoding +
             " (недопустимая последовательность байтов); файл не изменён" +
             (d.hint.empty() ? "" : "; " + d.hint);
    case FailureReason::kTemporaryIsFolder:
      return "на месте временного файла " + Quoted(d.other) + " стоит папка; файл не изменён";
    case FailureReason::kCopyAttributes:
      return "не удалось перенести " +
             (d.attribute.empty() ? std::string("расширенные атрибуты файла")
                                  : "расширенный атрибут " + Quoted(AttributeName(d.attribute))) +
             " на временный файл " + Quoted(d.other) + ": " + SystemReasonText(d.code) +
             "; файл не изменён";
    case FailureReason::kWriteTemporary:
      return "не удалось записать временный файл " + Quoted(d.other) + ": " +
             SystemReasonText(d.code) + "; файл не изменён";
    case FailureReason::kBackupIsFolder:
      return "на месте резервной копии " + Quoted(d.other) + " стоит папка; файл не изменён";
    case FailureReason::kRemoveBackup:
      return "не удалось удалить старую резервную копию " + Quoted(d.other) + ": " +
             SystemReasonText(d.code) + "; файл не изменён";
    case FailureReason::kRenameToBackup:
      return "не удалось переименовать файл в " + Quoted(d.other) + ": " +
             SystemReasonText(d.code) + "; файл не изменён";
    case FailureReason::kRenameToFile:
      return "не удалось переименовать " + Quoted(d.other) + " в " + Quoted(d.file) + ": " +
             SystemReasonText(d.code) + "; прежнее содержимое файла сохранено в " +
             Quoted(std::filesystem::path(d.file) += ".bak") + ", преобразованное — в " +
             Quoted(d.other);
    case FailureReason::kForeignLink:
      return "это символическая ссылка, которая принадлежит не вам и не владельцу файла, на "
             "который она указывает; по такой ссылке программа не переходит; файл не изменён";
    case FailureReason::kChangedWhileRead:
      return "файл изменился во время преобразования; файл не изменён";
    case FailureReason::kSyncFolder:
      break;
  }
  return "неизвестная ошибка";
}

}  // namespace

std::string DescribeFailure(FailureReason reason, const FailureDetails& details) {
  // The one failure after which the file is converted.
  if (reason == FailureReason::kSyncFolder)
    return "не удалось сбросить на диск " +
           (details.other.empty() ? std::string("текущую папку")
                                  : "папку " + Quoted(details.other)) +
           " после преобразования " + Quoted(details.file) + ": " + SystemReasonText(details.code) +
           "; файл преобразован, но изменение может не пережить отключение питания";
  return "не удалось преобразовать " + Quoted(details.file) + ": " + ReasonText(reason, details);
}

ConversionError::ConversionError(FailureReason reason, FailureDetails details)
    : std::runtime_error(DescribeFailure(reason, details)),
      reason_(reason),
      details_(std::move(details)) {}

}  // namespace qv
