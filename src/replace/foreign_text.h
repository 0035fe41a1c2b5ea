// Text in an encoding other than the platform's that converting would mangle: a conversion
// refuses it rather than write a broken result.
#pragma once

#include <cstddef>
#include <string_view>

#include "encoding/utf8_lines.h"
#include "replace/file_names.h"

namespace qv {

// Returns whether `start`, the first bytes of a file, are UTF-16 with its byte-order mark:
// FF FE or FE FF, then code units whose surrogates pair up (a unit cut off at the end of
// `start` aside).
bool LooksLikeUtf16(std::string_view start);

// Throws ConversionError (kUtf16) when `start`, the first bytes of FILE1, look like UTF-16.
void RefuseUtf16(std::string_view start, const FileNames& names, const ConversionContext& ctx);

// Returns a Utf8Lines over FILE1 in `folder` read once more from its start, through a handle
// of its own opened at the first question; a failure to open or read it throws
// ConversionError (kReadSource), and a name that no longer leads to `source`, the file
// being converted, throws kChangedWhileRead (the check would judge another file).
Utf8Lines SourceLinesAgain(const FileNames& names, Folder& folder, const FileStatus& source);

}  // namespace qv
