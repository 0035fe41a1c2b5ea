// Every Russian text of a conversion's messages, in UTF-8: what each failure says, the
// texts of the system's reasons, and the names of what a file keeps besides its content.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "encoding/locale_text.h"
#include "flatten/flatten.h"
#include "replace/conversion_error.h"

namespace qv::replace_texts {

// The text for a missing reason, and for a failure the messages do not know.
inline constexpr char kUnknownError[] = "неизвестная ошибка";

// Returns a name in the quotes the messages use.
inline std::string Quoted(const std::filesystem::path& name) {
  return "\"" + DisplayName(name) + "\"";
}

// Returns an extended attribute's name as a path, to be shown as names are: its bytes as
// they are on POSIX, UTF-8 on Windows.
inline std::filesystem::path AttributeName(const std::string& name) {
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

// Returns the reason part of the message, after the file's name.
inline std::string ReasonText(FailureReason reason, const FailureDetails& d) {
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
  return kUnknownError;
}

// Returns the whole message for a failure, naming the file and the reason.
inline std::string FailureMessage(FailureReason reason, const FailureDetails& details) {
  // The one failure after which the file is converted.
  if (reason == FailureReason::kSyncFolder)
    return "не удалось сбросить на диск " +
           (details.other.empty() ? std::string("текущую папку")
                                  : "папку " + Quoted(details.other)) +
           " после преобразования " + Quoted(details.file) + ": " + SystemReasonText(details.code) +
           "; файл преобразован, но изменение может не пережить отключение питания";
  return "не удалось преобразовать " + Quoted(details.file) + ": " + ReasonText(reason, details);
}

// The conditions a conversion can meet, with their texts.
inline constexpr std::array<std::pair<std::errc, const char*>, 20> kErrcTexts = {{
    {std::errc::no_such_file_or_directory, "нет такого файла или папки"},
    {std::errc::permission_denied, "доступ запрещён"},
    {std::errc::operation_not_permitted, "доступ запрещён"},
    {std::errc::no_space_on_device, "нет места на диске"},
    {std::errc::io_error, "ошибка ввода-вывода"},
    {std::errc::filename_too_long, "слишком длинное имя"},
    {std::errc::is_a_directory, "это папка"},
    {std::errc::not_a_directory, "часть пути не является папкой"},
    {std::errc::read_only_file_system, "файловая система доступна только для чтения"},
    {std::errc::file_exists, "такое имя уже существует"},
    {std::errc::device_or_resource_busy, "файл занят"},
    {std::errc::text_file_busy, "файл занят"},
    {std::errc::too_many_symbolic_link_levels, "слишком много символических ссылок"},
    {std::errc::too_many_files_open, "открыто слишком много файлов"},
    {std::errc::too_many_files_open_in_system, "открыто слишком много файлов"},
    {std::errc::file_too_large, "файл слишком велик"},
    {std::errc::cross_device_link, "имена на разных дисках"},
    {std::errc::directory_not_empty, "папка не пуста"},
    {std::errc::not_enough_memory, "недостаточно памяти"},
    {std::errc::invalid_argument, "недопустимый аргумент"},
}};

// Returns the text for a code with no Russian text: its number `value` and `system_text`,
// the system's own message for it.
inline std::string NumberedSystemError(int value, const std::string& system_text) {
  return "системная ошибка " + std::to_string(value) + " (" + system_text + ")";
}

// POSIX: the one errno value a conversion can meet that has no portable condition (EDQUOT).
inline constexpr char kDiskQuotaExceeded[] = "превышена дисковая квота";

// Windows: the texts of the Win32 error codes that have one of their own.
inline constexpr char kWin32FileNotFound[] = "нет такого файла";
inline constexpr char kWin32PathNotFound[] = "нет такой папки";
inline constexpr char kWin32SharingViolation[] = "файл занят другой программой";
inline constexpr char kWin32LockViolation[] = "часть файла заблокирована другой программой";
inline constexpr char kWin32WriteProtect[] = "диск защищён от записи";
inline constexpr char kWin32BadFolderName[] = "неверное имя папки";
inline constexpr char kWin32InvalidName[] = "недопустимое имя файла";
inline constexpr char kWin32NotReady[] = "устройство не готово";
inline constexpr char kWin32NetworkPathNotFound[] = "сетевой путь не найден";
inline constexpr char kWin32UserMappedFile[] = "файл отображён в память другой программой";
// Windows: the system's own text for a code, when the system has none.
inline constexpr char kWin32NoDescription[] = "нет описания";

// Windows: the names a converted file's attributes and security descriptor go by among its
// streams, as a failure to copy them names them (a stream's name starts with a colon).
inline constexpr char kAttributesEntry[] = "атрибуты";
inline constexpr char kSecurityEntry[] = "права доступа";

}  // namespace qv::replace_texts
