// Writing the flattened form of one file into its temporary file.
#pragma once

#include "convert/file_names.h"

namespace qv {

// Flattens the file FILE1 into a new file FILE2 (an old FILE2 is removed first), with
// FILE1's permission bits, flushed to disk and closed. FILE1 is never changed. Throws
// ConversionError; on failure no FILE2 of this call is left behind.
void ConvertFile(const FileNames& names, const ConversionContext& ctx);

}  // namespace qv
