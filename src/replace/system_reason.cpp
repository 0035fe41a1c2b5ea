#include "replace/system_reason.h"

#include "replace/replace_texts.h"

namespace qv {

std::string ErrcReasonText(std::errc condition) {
  for (const auto& [errc, text] : replace_texts::kErrcTexts)
    if (errc == condition) return text;
  return {};
}

std::string PortableReasonText(std::error_code code) {
  for (const auto& [errc, text] : replace_texts::kErrcTexts)
    if (code == errc) return text;
  return {};
}

std::string UnknownReasonText(std::error_code code, const std::string& system_text) {
  return replace_texts::NumberedSystemError(code.value(), system_text);
}

}  // namespace qv
