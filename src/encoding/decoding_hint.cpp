#include "encoding/decoding_hint.h"

#include <stdexcept>

#include "encoding/encoding_texts.h"
namespace qv {

bool LooksLikeUtf8(std::string_view sample) {
  const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
  const auto* const end = p + sample.size();
  // A piece may begin with the last bytes of a character.
  for (int i = 0; i < 3 && p < end && (*p & 0xC0) == 0x80; ++i) ++p;
  bool beyond_ascii = false;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const DecodedChar c = DecodeUtf8(p, end);
    if (c.cls == CharClass::kIncomplete) break;  // cut off at the end of the piece
    if (c.cls == CharClass::kInvalid) return false;
    beyond_ascii = true;
    p += c.length;
  }
  return beyond_ascii;
}

bool DecodesIn(std::string_view sample, const TextEncoding& encoding) {
  const auto* p = reinterpret_cast<const unsigned char*>(sample.data());
  const auto* const end = p + sample.size();
  while (p < end) {
    DecodedChar c{};
    if (encoding.kind() == TextEncoding::Kind::kUtf8)
      c = *p < 0x80 ? DecodedChar{CharClass::kOrdinary, 1} : DecodeUtf8(p, end);
    else if (encoding.kind() == TextEncoding::Kind::kSingleByte ||
             (encoding.ascii_compatible() && *p < 0x80))
      c = {encoding.table()[*p], 1};
    else
      c = encoding.decoder()->Next(p, end);
    if (c.cls == CharClass::kIncomplete) return true;
    if (c.cls == CharClass::kInvalid || c.length == 0) return false;
    p += c.length;
  }
  return true;
}

std::string DecodingHint(std::string_view sample, const TextEncoding& encoding,
                         const std::filesystem::path& file) {
  if (sample.find('\0') != std::string_view::npos) return std::string(encoding_texts::kNotText);
  if (encoding.kind() != TextEncoding::Kind::kUtf8) {
    if (!LooksLikeUtf8(sample)) return {};
    return encoding_texts::LooksEncodedIn("UTF-8", HowToReadIn("UTF-8", file));
  }
  const std::string legacy = LegacyCharset();
  if (legacy.empty()) return {};
  try {
    const TextEncoding legacy_encoding = TextEncoding::ForCharset(legacy);
    if (!DecodesIn(sample, legacy_encoding)) return {};
    return encoding_texts::LooksEncodedIn(legacy_encoding.name(), HowToReadIn(legacy, file));
  } catch (const std::runtime_error&) {
    return {};  // the system cannot decode it
  }
}

}  // namespace qv
