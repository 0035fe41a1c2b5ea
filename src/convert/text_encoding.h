// The text encoding files are read and written in: how each byte sequence
// splits into characters and which of them the flattening rules treat specially.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// What the flattening rules see in one character.
enum class CharClass : std::uint8_t {
  kOrdinary,        // kept as it is
  kSpace,           // U+0020 or U+0009: trimmed at a line's ends, runs collapse to one space
  kWhitespace,      // other white space: trimmed at a line's ends, kept inside a line
  kLineFeed,        // U+000A: ends a line
  kCarriageReturn,  // U+000D: ends a line (with an LF after it, as one line end)
  kInvalid,         // does not decode
  kIncomplete,      // the start of a character whose remaining bytes are not given yet
};

// One character at the front of a byte range: its class and its length in bytes.
struct DecodedChar {
  CharClass cls;
  std::uint8_t length;  // 0 for kInvalid and kIncomplete
};

// Returns the class of a Unicode code point for the flattening rules.
CharClass ClassifyCodePoint(char32_t cp);

// Splits bytes of a multi-byte encoding into characters (platform-specific decoders).
class CharDecoder {
 public:
  virtual ~CharDecoder() = default;
  // Returns the first character of [p, end), which is not empty; kIncomplete when the
  // range ends inside a character (the caller gives more bytes, or at the end refuses).
  virtual DecodedChar Next(const unsigned char* p, const unsigned char* end) const = 0;
};

// A text encoding: UTF-8, a single-byte code page, or a multi-byte code page.
class TextEncoding {
 public:
  enum class Kind { kUtf8, kSingleByte, kMultiByte };

  // Returns strict UTF-8.
  static TextEncoding Utf8();
  // Returns the platform's default text encoding: the locale's character set on POSIX
  // (call setlocale first), the ANSI code page on Windows.
  static TextEncoding FromLocale();
  // Returns the encoding for a character set name; throws std::runtime_error for one
  // the system does not know.
  static TextEncoding ForCharset(const std::string& name);
  // Returns a single-byte encoding from its byte table.
  static TextEncoding SingleByte(std::string name, const std::array<CharClass, 256>& table);
  // Returns a multi-byte encoding decoded by `decoder`; bytes below 0x80 are ASCII when
  // `ascii_compatible`.
  static TextEncoding MultiByte(std::string name, std::shared_ptr<const CharDecoder> decoder,
                                bool ascii_compatible);

  // Returns which of the three kinds this is.
  Kind kind() const { return kind_; }
  // Returns the encoding's name for messages, for instance "UTF-8" or "CP1251".
  const std::string& name() const { return name_; }
  // Returns the class of every byte (single-byte encodings; for multi-byte ones the
  // ASCII range, when ascii_compatible).
  const std::array<CharClass, 256>& table() const { return table_; }
  // Returns the decoder of a multi-byte encoding, else null.
  const CharDecoder* decoder() const { return decoder_.get(); }
  // Returns whether bytes below 0x80 always stand alone as ASCII characters.
  bool ascii_compatible() const { return ascii_compatible_; }

 private:
  TextEncoding(Kind kind, std::string name) : kind_(kind), name_(std::move(name)) {}

  Kind kind_;
  std::string name_;
  std::array<CharClass, 256> table_{};
  std::shared_ptr<const CharDecoder> decoder_;
  bool ascii_compatible_ = true;
};

// Returns the classes of the 128 ASCII bytes, with the bytes above marked kInvalid.
std::array<CharClass, 256> AsciiTable();

}  // namespace qv
