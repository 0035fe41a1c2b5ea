// Russian texts for the Win32 error codes a conversion can meet on Windows.
#include <windows.h>

#include "encoding/wide_text_win32.h"
#include "replace/conversion_error.h"
#include "replace/replace_texts.h"
#include "replace/system_reason.h"

namespace qv {
namespace {

// Returns the text for a Win32 error code; empty if it has none of its own here.
std::string Win32ReasonText(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return replace_texts::kWin32FileNotFound;
    case ERROR_PATH_NOT_FOUND:
      return replace_texts::kWin32PathNotFound;
    case ERROR_ACCESS_DENIED:
      return ErrcReasonText(std::errc::permission_denied);
    case ERROR_SHARING_VIOLATION:
      return replace_texts::kWin32SharingViolation;
    case ERROR_LOCK_VIOLATION:
      return replace_texts::kWin32LockViolation;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ErrcReasonText(std::errc::no_space_on_device);
    case ERROR_FILENAME_EXCED_RANGE:
      return ErrcReasonText(std::errc::filename_too_long);
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS:
      return ErrcReasonText(std::errc::file_exists);
    case ERROR_WRITE_PROTECT:
      return replace_texts::kWin32WriteProtect;
    case ERROR_DIRECTORY:
      return replace_texts::kWin32BadFolderName;
    case ERROR_INVALID_NAME:
      return replace_texts::kWin32InvalidName;
    case ERROR_NOT_READY:
      return replace_texts::kWin32NotReady;
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return replace_texts::kWin32NetworkPathNotFound;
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
      return replace_texts::kWin32UserMappedFile;
    default:
      return {};
  }
}

// Returns the system's own text for a Win32 error code, in UTF-8, in the user's language and
// whatever the ANSI code page; without the full stop and line break it ends with.
std::string Win32SystemText(DWORD error) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring wide = length > 0 ? std::wstring(text, length) : std::wstring();
  ::LocalFree(text);
  while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r' || wide.back() == L' ' ||
                           wide.back() == L'.'))
    wide.pop_back();
  if (wide.empty()) return replace_texts::kWin32NoDescription;
  return Utf8FromWide(wide);
}

}  // namespace

std::string SystemReasonText(std::error_code code) {
  if (!code) return replace_texts::kUnknownError;
  if (code.category() == std::system_category())
    if (std::string text = Win32ReasonText(static_cast<DWORD>(code.value())); !text.empty())
      return text;
  // Codes of the C runtime and of the program itself (std::errc).
  if (std::string text = PortableReasonText(code); !text.empty()) return text;
  if (code.category() == std::system_category())
    return UnknownReasonText(code, Win32SystemText(static_cast<DWORD>(code.value())));
  return UnknownReasonText(code, code.message());  // the C runtime's, in English
}

}  // namespace qv
