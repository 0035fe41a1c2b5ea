// The three names one conversion works with.
#pragma once

#include <filesystem>

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "replace/file_system.h"

namespace qv {

// The file being converted and the two names beside it.
struct FileNames {
  std::filesystem::path FILE1;  // the file being converted, as the user named it
  std::filesystem::path FILE2;  // the temporary file: FILE1 with ".tmp" appended
  std::filesystem::path FILE3;  // the backup: FILE1 with ".bak" appended
};

// What a conversion reads and writes through: the text encoding and the file system; and
// the kernel that flattens.
struct ConversionContext {
  const TextEncoding& encoding;
  FileSystem& fs;
  FlattenKernel kernel = FastestKernel();
};

}  // namespace qv
