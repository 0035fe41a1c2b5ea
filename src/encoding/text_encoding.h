// The text encoding files are read and written in: how each byte sequence
// splits into characters and which of them the flattening rules treat specially.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Returns the class and length of the first UTF-8 character of [p, end), strictly:
// overlong forms, surrogates and code points above U+10FFFF are invalid.
DecodedChar DecodeUtf8(const unsigned char* p, const unsigned char* end);

// Splits bytes of a multi-byte encoding into characters (platform-specific decoders).
class CharDecoder {
 public:
  virtual ~CharDecoder() = default;
  // Returns the first character of [p, end), which is not empty; kIncomplete when the
  // range ends inside a character (the caller gives more bytes, or at the end refuses).
  virtual DecodedChar Next(const unsigned char* p, const unsigned char* end) const = 0;
  // Returns the end of a run of text at p, which starts with a byte above 0x7F: ordinary
  // characters with single spaces between them, ending with an ordinary character; p when
  // none starts there. It may end early (here: at the first character below 0x80). Copies
  // the run to `out`, which has room for end - p bytes and may be written past the run.
  virtual const unsigned char* TextRun(const unsigned char* p, const unsigned char* end,
                                       char* out) const;
};

// Splits text of a double-byte code page with two tables built once from the platform's
// own decoding: the class of every byte alone, and the first character of every two bytes.
// A pair that starts a longer character (the four-byte form of GB18030) goes to another
// decoder; so the tables give the same characters, in the same places, as the platform.
class DoubleByteTables : public CharDecoder {
 public:
  // Returns the class of a lead byte and a second byte as one character, as the platform
  // decodes them; kIncomplete when they start a longer character.
  using PairClass = std::function<CharClass(unsigned char lead, unsigned char second)>;

  // `single` holds the class of every byte alone, kIncomplete for a lead byte; `pair` is
  // asked once for every lead byte and second byte; `longer` decodes the longer characters
  // (null when the code page has none).
  DoubleByteTables(const std::array<CharClass, 256>& single, const PairClass& pair,
                   std::shared_ptr<const CharDecoder> longer);

  // Returns the first character of [p, end) from the tables, or from `longer`.
  DecodedChar Next(const unsigned char* p, const unsigned char* end) const override;
  // Returns the end of a run of text at p by the tables; it ends before eight bytes of
  // ASCII in a row, which the steps take faster.
  const unsigned char* TextRun(const unsigned char* p, const unsigned char* end,
                               char* out) const override;
  // Returns the class of every byte alone, kIncomplete for a lead byte.
  const std::array<CharClass, 256>& single() const { return single_; }
  // Returns the class of the first character of the two bytes `first` and `second`.
  CharClass ClassOfPair(int first, int second) const { return pairs_[first * 256 + second].cls; }

 private:
  std::array<CharClass, 256> single_;
  // By first byte * 256 + second byte: the character they start with, kIncomplete for the
  // start of a longer one.
  std::vector<DecodedChar> pairs_;
  // What a run of text does with a character that starts with two bytes, by first byte *
  // 256 + second byte: takes it (kText, with its length, and kAsciiText below 0x80), takes
  // the space, or stops (0).
  std::vector<std::uint8_t> steps_;
  static constexpr std::uint8_t kLength = 0x03;
  static constexpr std::uint8_t kText = 0x04;
  static constexpr std::uint8_t kAsciiText = 0x08;
  static constexpr std::uint8_t kTwoByteText = kText | 2;
  static constexpr std::uint8_t kSpaceStep = 1;
  std::shared_ptr<const CharDecoder> longer_;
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
  // Returns a multi-byte encoding decoded by `decoder`; bytes below 0x80 stand alone with
  // their ASCII classes when `ascii_compatible`.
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
  // Returns the decoder of a multi-byte encoding, shared, else null.
  const std::shared_ptr<const CharDecoder>& shared_decoder() const { return decoder_; }
  // Returns whether bytes below 0x80 always stand alone as characters of the class they have
  // in ASCII (in SHIFT_JIS, 0x5C is a yen sign: ordinary text, as the backslash is).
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
