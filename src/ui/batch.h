// Converting the files chosen in the open-file dialog or dropped onto the window, one
// after another.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "replace/file_names.h"

namespace qv::ui {

// What a batch needs from the window's toolkit.
class BatchView {
 public:
  virtual ~BatchView() = default;
  // Shows the open-file dialog; returns the chosen names in its order, none if cancelled.
  virtual std::vector<std::filesystem::path> ChooseFiles() = 0;
  // Sets the load button's caption (lines separated by '\n') and repaints it at once.
  virtual void SetLoadCaption(std::string_view utf8) = 0;
  // Shows a modal warning message box with `utf8` over the main window.
  virtual void ShowWarning(std::string_view utf8) = 0;
};

// How a batch went.
struct BatchResult {
  std::size_t chosen = 0;              // files chosen in the dialog or dropped
  std::size_t converted = 0;           // files converted, from the first on
  std::optional<std::string> warning;  // the message shown, when a file failed
};

// Returns the load button's caption at rest: "Загрузить" over "файлы".
std::string LoadCaption();

// Returns the warning for a batch stopped by `failure` after `converted` of `chosen` files.
std::string BatchWarning(const std::exception& failure, std::size_t converted, std::size_t chosen);

// Shows "Ждите..." and converts each of FAILY through IzmenIma in its order, with `files`
// taking each name in turn; the first failure stops the batch and is shown as a warning.
// The caption is back at rest in every case. An empty FAILY does nothing.
BatchResult ConvertBatch(const std::vector<std::filesystem::path>& FAILY, FileNames& files,
                         const ConversionContext& context, BatchView& view);

// The load button's action: lets the user choose files and converts them as one batch.
BatchResult OPENFILE(FileNames& files, const ConversionContext& context, BatchView& view);

}  // namespace qv::ui
