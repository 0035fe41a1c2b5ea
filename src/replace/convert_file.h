// Writing the flattened form of one file into its temporary file.
#pragma once

#include <memory>

#include "replace/file_names.h"

namespace qv {

// The file a conversion read, still open, and its status before it was read.
struct OpenedSource {
  std::unique_ptr<InputFile> file;
  FileStatus status;
};

// Flattens the file FILE1 into a new file FILE2 (an old FILE2 is removed first), with
// FILE1's owner, extended attributes and permission bits, flushed to disk and closed;
// both names are looked up in `folder`, FILE1's folder opened. FILE1 is never changed.
// Returns FILE1 still open and locked against other conversions: the caller holds it
// until its last rename. Throws ConversionError (kInUse, touching nothing, when another
// conversion holds FILE1; kChangedWhileRead when FILE1 changed while it was read); on
// failure no FILE2 of this call is left behind.
[[nodiscard]] OpenedSource ConvertFile(const FileNames& names, Folder& folder,
                                       const ConversionContext& ctx);

// Throws kChangedWhileRead unless the open file `input` has the size and times of
// `before` (kReadSource when it cannot be looked at).
void CheckUnchanged(const FileNames& names, InputFile& input, const FileStatus& before);

}  // namespace qv
