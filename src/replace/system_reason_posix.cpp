// Russian texts for the errno values a conversion can meet on POSIX systems.
#include <cerrno>

#include "encoding/iconv_text_posix.h"
#include "replace/conversion_error.h"
#include "replace/replace_texts.h"
#include "replace/system_reason.h"

namespace qv {

std::string SystemReasonText(std::error_code code) {
  if (!code) return replace_texts::kUnknownError;
  // The one errno value here that has no portable condition.
  if ((code.category() == std::generic_category() || code.category() == std::system_category()) &&
      code.value() == EDQUOT)
    return replace_texts::kDiskQuotaExceeded;
  if (std::string text = PortableReasonText(code); !text.empty()) return text;
  // The C library's message is in the locale's character set, as its catalogue gives it.
  return UnknownReasonText(code, Utf8FromLocale(code.message()));
}

}  // namespace qv
