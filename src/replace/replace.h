// Converting one file in place, keeping its previous content as the backup.
#pragma once

#include "replace/file_names.h"

namespace qv {

// Converts names.FILE1 in place: sets FILE2 and FILE3 from FILE1, writes the flattened
// text into FILE2, removes an old FILE3, renames FILE1 to FILE3 and FILE2 to FILE1, and
// flushes the folder; until the last rename FILE1 is locked against other conversions. Throws
// ConversionError at the first step that fails; the file's content then still stands
// whole under FILE1 or, once the first rename is done, under FILE3. A failed folder flush
// (kSyncFolder) comes after a finished conversion.
void IzmenIma(FileNames& names, const ConversionContext& ctx);

}  // namespace qv
