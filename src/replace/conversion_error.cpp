#include "replace/conversion_error.h"

#include "replace/replace_texts.h"

namespace qv {

std::string DescribeFailure(FailureReason reason, const FailureDetails& details) {
  return replace_texts::FailureMessage(reason, details);
}

ConversionError::ConversionError(FailureReason reason, FailureDetails details)
    : std::runtime_error(DescribeFailure(reason, details)),
      reason_(reason),
      details_(std::move(details)) {}

}  // namespace qv
