// Writing the flattened form of one file into its temporary file.
#pragma once

#include <memory>

#include "convert/file_names.h"

namespace qv {

// Flattens the file FILE1 into a new file FILE2 (an old FILE2 is removed first), with
// FILE1's permission bits and extended attributes, flushed to disk and closed. FILE1 is
// never changed. Returns FILE1 still open and locked against other conversions: the
// caller holds it until its last rename. Throws ConversionError (kInUse, touching
// nothing, when another conversion holds FILE1); on failure no FILE2 of this call is
// left behind.
[[nodiscard]] std::unique_ptr<InputFile> ConvertFile(const FileNames& names,
                                                     const ConversionContext& ctx);

}  // namespace qv
