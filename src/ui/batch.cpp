#include "ui/batch.h"

#include <new>

#include "replace/conversion_error.h"
#include "replace/replace.h"
#include "ui/ui_texts.h"

namespace qv::ui {

std::string LoadCaption() {
  return std::string(kOpenCaptionLine1) + "\n" + std::string(kOpenCaptionLine2);
}

std::string BatchWarning(const std::exception& failure, std::size_t converted, std::size_t chosen) {
  std::string text(kBatchStopped);
  if (dynamic_cast<const std::bad_alloc*>(&failure)) {
    text += kBatchOutOfMemory;
  } else {
    std::string reason = failure.what();
    if (reason.starts_with(kFailedLower)) reason.replace(0, kFailedLower.size(), kFailedUpper);
    text += reason + ".";
  }
  text += BatchConvertedCount(converted, chosen);
  if (converted + 1 < chosen) text += kBatchRestUntouched;
  return text;
}

BatchResult ConvertBatch(const std::vector<std::filesystem::path>& FAILY, FileNames& files,
                         const ConversionContext& context, BatchView& view) {
  BatchResult result;
  result.chosen = FAILY.size();
  if (FAILY.empty()) return result;

  view.SetLoadCaption(kWaitCaption);
  try {
    for (const std::filesystem::path& name : FAILY) {
      files.FILE1 = name;
      IzmenIma(files, context);
      ++result.converted;
    }
  } catch (const std::exception& e) {
    result.warning = BatchWarning(e, result.converted, result.chosen);
  }
  // The caption is reset first, because the warning box is modal and holds up what follows.
  view.SetLoadCaption(LoadCaption());
  if (result.warning) view.ShowWarning(*result.warning);
  return result;
}

BatchResult OPENFILE(FileNames& files, const ConversionContext& context, BatchView& view) {
  return ConvertBatch(view.ChooseFiles(), files, context, view);
}

}  // namespace qv::ui
