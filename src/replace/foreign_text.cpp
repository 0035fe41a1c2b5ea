#include "replace/foreign_text.h"

#include <cstdint>
#include <memory>

#include "replace/conversion_error.h"

namespace qv {

bool LooksLikeUtf16(std::string_view start) {
  if (start.size() < 2) return false;
  const auto byte = [start](std::size_t i) { return static_cast<unsigned char>(start[i]); };
  bool little_endian;
  if (byte(0) == 0xFF && byte(1) == 0xFE)
    little_endian = true;
  else if (byte(0) == 0xFE && byte(1) == 0xFF)
    little_endian = false;
  else
    return false;
  bool after_high = false;  // the unit before was a high surrogate
  for (std::size_t i = 2; i + 1 < start.size(); i += 2) {
    const std::uint32_t unit =
        little_endian ? byte(i) | byte(i + 1) << 8 : byte(i) << 8 | byte(i + 1);
    const bool high = unit >= 0xD800 && unit <= 0xDBFF;
    const bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (low != after_high) return false;
    after_high = high;
  }
  return true;
}

void RefuseUtf16(std::string_view start, const FileNames& names, const ConversionContext& ctx) {
  if (LooksLikeUtf16(start))
    throw ConversionError(FailureReason::kUtf16,
                          {.file = names.FILE1, .encoding = ctx.encoding.name()});
}

Utf8Lines SourceLinesAgain(const FileNames& names, Folder& folder, const FileStatus& source) {
  return Utf8Lines([&names, &folder, &source, file = std::shared_ptr<InputFile>()](
                       char* buffer, std::size_t capacity) mutable {
    auto fail = [&names](std::error_code code) {
      return ConversionError(FailureReason::kReadSource, {.file = names.FILE1, .code = code});
    };
    if (!file) {
      std::unique_ptr<InputFile> opened;
      if (auto ec = folder.OpenForReading(LeafPart(names.FILE1), opened)) throw fail(ec);
      FileStatus again;
      if (auto ec = opened->Stat(again)) throw fail(ec);
      if (!SameFile(again, source))
        throw ConversionError(FailureReason::kChangedWhileRead, {.file = names.FILE1});
      file = std::move(opened);
    }
    std::size_t got = 0;
    if (auto ec = file->Read(buffer, capacity, got)) throw fail(ec);
    return got;
  });
}

}  // namespace qv
