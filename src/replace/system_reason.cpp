#include "replace/system_reason.h"

#include <array>
#include <utility>

namespace qv {
namespace {

// The conditions a conversion can meet, with their texts.
constexpr std::array<std::pair<std::errc, const char*>, 20> kTexts = {{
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

}  // namespace

std::string ErrcReasonText(std::errc condition) {
  for (const auto& [errc, text] : kTexts)
    if (errc == condition) return text;
  return {};
}

std::string PortableReasonText(std::error_code code) {
  for (const auto& [errc, text] : kTexts)
    if (code == errc) return text;
  return {};
}

std::string UnknownReasonText(std::error_code code, const std::string& system_text) {
  return "системная ошибка " + std::to_string(code.value()) + " (" + system_text + ")";
}

}  // namespace qv
