// Russian texts for the Win32 error codes a conversion can meet on Windows.
#include <windows.h>

#include "convert/conversion_error.h"
#include "convert/system_reason.h"

namespace qv {
namespace {

// Returns the text for a Win32 error code; empty if it has none of its own here.
std::string Win32ReasonText(DWORD error) {
  // Codes that mean the same as a portable condition take their wording from ErrcReasonText, so
  // one failure reads alike whichever category reports it; the rest carry a literal of their own.
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return "нет такого файла";
    case ERROR_PATH_NOT_FOUND:
      return "нет такой папки";
    case ERROR_ACCESS_DENIED:
      return ErrcReasonText(std::errc::permission_denied);
    // A sharing violation concerns how the whole file is opened, a lock violation only a locked
    // range of bytes in it, hence two texts.
    case ERROR_SHARING_VIOLATION:
      return "файл занят другой программой";
    case ERROR_LOCK_VIOLATION:
      return "часть файла заблокирована другой программой";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrcReasonText(std::errc::no_space_on_device);
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrcReasonText(std::errc::filename_too_long);
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrcReasonText(std::errc::file_exists);
    case ERROR_WRITE_PROTECT:
      return "диск защищён от записи";
    case ERROR_DIRECTORY:
      return "неверное имя папки";
    case ERROR_INVALID_NAME:
      return "недопустимое имя файла";
    case ERROR_NOT_READY:
      return "устройство не готово";
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return "сетевой путь не найден";
    case ERROR_NOT_SAME_DEVICE:
      return ErrcReasonText(std::errc::cross_device_link);
    case ERROR_DIR_NOT_EMPTY:
      return ErrcReasonText(std::errc::directory_not_empty);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ErrcReasonText(std::errc::not_enough_memory);
    case ERROR_TOO_MANY_OPEN_FILES:
      return ErrcReasonText(std::errc::too_many_files_open);
    case ERROR_CRC:
    case ERROR_READ_FAULT:
    case ERROR_WRITE_FAULT:
    case ERROR_IO_DEVICE:
      return ErrcReasonText(std::errc::io_error);
    case ERROR_USER_MAPPED_FILE:
      return "файл отображён в память другой программой";
    // The empty string is the signal for SystemReasonText to go on to the portable texts.
    default:
      return {};
  }
}

}  // namespace

// Tries the most specific text first: the Win32 table, then the portable condition, then the
// number with the system's message.
std::string SystemReasonText(std::error_code code) {
  // A zero value tests false in every category, so ERROR_SUCCESS does not reach the table.
  if (!code) return "неизвестная ошибка";
  // The same number means different things by category: 5 is ERROR_ACCESS_DENIED here but EIO in
  // std::generic_category, which without this check would read as a denied permission.
  if (code.category() == std::system_category())
    if (std::string text = Win32ReasonText(static_cast<DWORD>(code.value())); !text.empty())
      return text;
  // Codes of the C runtime and of the program itself (std::errc).
  if (std::string text = PortableReasonText(code); !text.empty()) return text;
  return UnknownReasonText(code);
}

}  // namespace qv
