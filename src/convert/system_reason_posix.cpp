// Russian texts for the errno values a conversion can meet on POSIX systems.
#include <cerrno>
#include <cstring>

#include "convert/conversion_error.h"

namespace qv {

std::string SystemReasonText(std::error_code code) {
  if (!code) return "неизвестная ошибка";
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    switch (code.value()) {
      case ENOENT: return "нет такого файла или папки";
      case EACCES:
      case EPERM: return "доступ запрещён";
      case ENOSPC: return "нет места на диске";
      case EDQUOT: return "превышена дисковая квота";
      case EIO: return "ошибка ввода-вывода";
      case ENAMETOOLONG: return "слишком длинное имя";
      case EISDIR: return "это папка";
      case ENOTDIR: return "часть пути не является папкой";
      case EROFS: return "файловая система доступна только для чтения";
      case EEXIST: return "такое имя уже существует";
      case EBUSY:
      case ETXTBSY: return "файл занят";
      case ELOOP: return "слишком много символических ссылок";
      case EMFILE:
      case ENFILE: return "открыто слишком много файлов";
      case EFBIG: return "файл слишком велик";
      case EXDEV: return "имена на разных дисках";
      case ENOTEMPTY: return "папка не пуста";
      case ENOMEM: return "недостаточно памяти";
      case EINVAL: return "недопустимый аргумент";
      default: break;
    }
  }
  return "системная ошибка " + std::to_string(code.value()) + " (" + code.message() + ")";
}

}  // namespace qv
