#include "testing/flatten_reference.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "flatten/flatten.h"

namespace qv::testkit {
namespace {

// Returns the lines of `text` without their line ends; an empty rest after the last line
// end is no line.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' || text[i] == '\r') {
      // Empty lines are kept, since they count towards line numbers: "a\r\n\nb" gives "a", "" and
      // "b".
      lines.push_back(line);
      line.clear();
      // Skips the LF of a CR LF pair, which would otherwise count as a second line end.
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += text[i];
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// Returns the code points of strict UTF-8 `bytes`, or nothing when they do not decode.
std::optional<std::u32string> Decode(const std::string& bytes) {
  std::u32string out;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t length;
    char32_t cp;
    if (lead < 0x80) {
      length = 1, cp = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2, cp = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, cp = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, cp = lead & 0x07;
    } else {
      // A continuation byte with no lead before it, such as 0x80, ends up here, as do 0xF8 and
      // above.
      return std::nullopt;
    }
    if (i + length > bytes.size()) return std::nullopt;  // cut off
    for (std::size_t k = 1; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if ((b & 0xC0) != 0x80) return std::nullopt;
      // Each continuation byte adds six bits: D0 92 starts with 0x10, which becomes 0x400 | 0x12 =
      // 0x412.
      cp = cp << 6 | (b & 0x3F);
    }
    // Indexed by length, so entry 0 is never used. C0 80 decodes to 0, below the 0x80 where two
    // bytes begin, and is refused.
    const char32_t shortest_from[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < shortest_from[length]) return std::nullopt;    // overlong
    if (cp >= 0xD800 && cp <= 0xDFFF) return std::nullopt;  // surrogate
    // Four bytes can go past the last code point: F4 90 80 80 gives 0x110000.
    if (cp > 0x10FFFF) return std::nullopt;
    out += cp;
    i += length;
  }
  return out;
}

// Returns `text` in UTF-8.
std::string Encode(const std::u32string& text) {
  std::string out;
  for (char32_t cp : text) {
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | cp >> 6);
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      // U+20AC becomes E2 82 AC: the top 4 bits, then twice 6 bits.
      out += static_cast<char>(0xE0 | cp >> 12);
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | cp >> 18);
      out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// Returns whether `cp` is white space for trimming.
bool IsWhiteSpace(char32_t cp) {
  // Wider than the ASCII set, with the no-break space and the separators 0x1C to 0x1F; the
  // zero-width space U+200B is not in it.
  return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
         cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
         cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

// Returns `bytes` with unprintable bytes as \xHH, shortened to a readable length.
std::string Printable(const std::string& bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size() && i < 200; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    // The backslash is escaped as well, so that a \x in the message always stands for an escaped
    // byte.
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += static_cast<char>(b);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  if (bytes.size() > 200) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// Returns an outcome in words.
std::string Describe(const FlattenOutcome& o) {
  switch (o.kind) {
    case FlattenOutcome::Kind::kFlat:
      return "\"" + Printable(o.flat) + "\"";
    case FlattenOutcome::Kind::kInvalidText:
      return "invalid text in line " + std::to_string(o.line);
    case FlattenOutcome::Kind::kTooManyLines:
      return "too many lines";
    case FlattenOutcome::Kind::kCutsCharacter:
      return "a UTF-8 character cut at the end of line " + std::to_string(o.line);
  }
  return "?";
}

}  // namespace

FlattenOutcome FlattenByTheRules(std::string_view text, std::uint64_t lines_before) {
  FlattenOutcome outcome;
  std::uint64_t number = lines_before;
  for (const std::string& bytes : SplitLines(text)) {
    // Checked before decoding, so a line that is both over the limit and undecodable is reported
    // as too many lines.
    if (++number > kMaxLines) return {FlattenOutcome::Kind::kTooManyLines, {}, 0};
    std::optional<std::u32string> line = Decode(bytes);
    if (!line) return {FlattenOutcome::Kind::kInvalidText, {}, number};
    // Tabs go first, so that runs mixing tabs and spaces collapse below: "a \t b" becomes three
    // spaces between the letters, then one.
    for (std::size_t tab; (tab = line->find(U'\t')) != std::u32string::npos;) (*line)[tab] = U' ';
    while (!line->empty() && IsWhiteSpace(line->front())) line->erase(0, 1);
    while (!line->empty() && IsWhiteSpace(line->back())) line->pop_back();
    // Each pass drops one space, so three in a row take two passes. Only U+0020 collapses; other
    // white space inside a line stays.
    for (std::size_t pair; (pair = line->find(U"  ")) != std::u32string::npos;)
      line->erase(pair + 1, 1);
    // Lines are joined with nothing between them: "a\n b" gives "ab".
    outcome.flat += Encode(*line);
  }
  return outcome;
}

namespace {

// A character of a code page: its bytes and its class.
using CodePageChar = std::pair<std::string, CharClass>;

// Adds what the rules make of the characters `line`, whose bytes are `bytes`, to `outcome`;
// returns false, adding nothing, where trimming would cut a UTF-8 character.
bool FlattenCodePageLine(std::vector<CodePageChar> line, const std::string& bytes,
                         FlattenOutcome& outcome) {
  const auto white = [](const CodePageChar& c) {
    return c.second == CharClass::kSpace || c.second == CharClass::kWhitespace;
  };
  while (!line.empty() && white(line.back())) line.pop_back();
  std::size_t kept_bytes = 0;  // the line's bytes before its trailing white space
  for (const CodePageChar& c : line) kept_bytes += c.first.size();
  if (kept_bytes < bytes.size() && Decode(bytes) &&
      (static_cast<unsigned char>(bytes[kept_bytes]) & 0xC0) == 0x80)
    return false;
  while (!line.empty() && white(line.front())) line.erase(line.begin());
  // Tabs (the encoding's spaces) become spaces, and a space after a space goes.
  for (CodePageChar& c : line)
    if (c.second == CharClass::kSpace) c.first = " ";
  for (std::size_t i = 1; i < line.size();) {
    if (line[i].second == CharClass::kSpace && line[i - 1].second == CharClass::kSpace)
      line.erase(line.begin() + static_cast<std::ptrdiff_t>(i));
    else
      ++i;
  }
  for (const CodePageChar& c : line) outcome.flat += c.first;
  return true;
}

}  // namespace

FlattenOutcome FlattenByTheRules(std::string_view text, const TextEncoding& encoding,
                                 std::uint64_t lines_before) {
  if (encoding.kind() == TextEncoding::Kind::kUtf8) return FlattenByTheRules(text, lines_before);
  FlattenOutcome outcome;
  std::uint64_t number = lines_before;
  std::vector<CodePageChar> line;
  std::string bytes;  // the line's bytes
  bool in_line = false, after_cr = false;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* const end = p + text.size();
  while (p < end) {
    if (after_cr) {  // an LF after a CR is part of its line break
      after_cr = false;
      if (*p == '\n') {
        ++p;
        continue;
      }
    }
    if (!in_line && ++number > kMaxLines) return {FlattenOutcome::Kind::kTooManyLines, {}, 0};
    in_line = true;
    const DecodedChar c = encoding.kind() == TextEncoding::Kind::kSingleByte ||
                                  (encoding.ascii_compatible() && *p < 0x80)
                              ? DecodedChar{encoding.table()[*p], 1}
                              : encoding.decoder()->Next(p, end);
    if (c.cls == CharClass::kInvalid || c.cls == CharClass::kIncomplete)
      return {FlattenOutcome::Kind::kInvalidText, {}, number};
    const std::string bytes_of_c(reinterpret_cast<const char*>(p), c.length);
    p += c.length;
    if (c.cls == CharClass::kLineFeed || c.cls == CharClass::kCarriageReturn) {
      after_cr = c.cls == CharClass::kCarriageReturn;
      if (!FlattenCodePageLine(line, bytes, outcome))
        return {FlattenOutcome::Kind::kCutsCharacter, {}, number};
      line.clear();
      bytes.clear();
      in_line = false;
    } else {
      line.emplace_back(bytes_of_c, c.cls);
      bytes += bytes_of_c;
    }
  }
  if (in_line && !FlattenCodePageLine(line, bytes, outcome))
    return {FlattenOutcome::Kind::kCutsCharacter, {}, number};
  return outcome;
}

std::string Difference(const FlattenOutcome& expected, const FlattenOutcome& actual) {
  if (expected.kind == actual.kind && expected.flat == actual.flat && expected.line == actual.line)
    return "";
  return "expected " + Describe(expected) + ", got " + Describe(actual);
}

}  // namespace qv::testkit
