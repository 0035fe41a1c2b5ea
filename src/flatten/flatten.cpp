#include "flatten/flatten.h"

#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "encoding/utf8_lines.h"
#include "flatten/flatten_blocks.h"
#include "flatten/flatten_kernels.h"
#include "flatten/flatten_steps.h"

namespace qv {
namespace {

// Returns whether `b` is a UTF-8 continuation byte.
inline bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The bytes the character-at-a-time code takes, at least, after a step that took nothing,
// before a step is tried again.
constexpr std::ptrdiff_t kStepRetryGap = 16;

// The kernels as types: what each adds to the character-at-a-time code.
struct ScalarPath {};  // nothing
template <class B>
struct BlockPath {  // blocks of 16 bytes classified by `B`
  using Blocks = B;
};
struct StepPath {};  // steps, by the entry points of one instruction set's

// Whether `Path` takes steps.
template <class Path>
constexpr bool kIsStepPath = std::is_same_v<Path, StepPath>;

// Returns whether bytes below 0x80 are classed as in ASCII by `table`, so that the fast
// kernels may take them.
bool AsciiLike(const std::array<CharClass, 256>& table) {
  const std::array<CharClass, 256> ascii = AsciiTable();
  for (int b = 0; b < 0x80; ++b)
    if (table[b] != ascii[b]) return false;
  return true;
}

// Returns the steps' table of the bytes from 0x80 of a single-byte code page's `table`:
// other white space they take as such, anything else but ordinary text stops them.
HighByteTable MakeHighByteTable(const std::array<CharClass, 256>& table) {
  HighByteTable high;
  for (int b = 0x80; b < 0x100; ++b) {
    const auto bit = static_cast<std::uint8_t>(1u << ((b >> 4) - 8));
    if (table[b] == CharClass::kWhitespace)
      high.white[b & 0x0F] |= bit;
    else if (table[b] != CharClass::kOrdinary)
      high.stop[b & 0x0F] |= bit;
  }
  return high;
}

// Returns the length of the run of spaces and tabs at [p, end), which is not empty.
template <class Blocks>
std::size_t SpaceRunLength(const unsigned char* p, const unsigned char* end) {
  const unsigned char* q = p;
  while (end - q >= kBlockSize) {
    const std::uint32_t spaces = Blocks::Classify(q).space;
    if (spaces != 0xFFFF) return static_cast<std::size_t>(q - p) + std::countr_one(spaces);
    q += kBlockSize;
  }
  while (q < end && (*q == ' ' || *q == '\t')) ++q;
  return static_cast<std::size_t>(q - p);
}

// One piece of input going through the flattener with the kernel `Path`: where it reads and
// writes, and the line state. A local object whose address the output pointer cannot hold,
// so the compiler may keep all of it in registers while the piece runs. `kText` says what the
// fast kernels may take above ASCII; `Decode` splits off one character.
template <class Path, StepText kText, class Decode>
class Piece {
 public:
  // Starts a piece of `size` bytes at `in`, written at `out`, whose output position is
  // `total`; `last` says no input follows.
  // `high` is the code page's table for the steps, `steps` the step kernel's entry point.
  Piece(const unsigned char* in, std::size_t size, bool last, char* out, const LineState& line,
        std::uint64_t total, const HighByteTable& high, StepFunction steps, Decode decode,
        const Utf8LineCheck& utf8_line)
      : in_(in),
        p_(in),
        end_(in + size),
        out_(out),
        o_(out),
        base_(total),
        line_(line),
        last_(last),
        high_(high),
        steps_(steps),
        decode_(decode),
        utf8_line_(utf8_line) {}

  // Flattens the piece up to its end or to where it must stop.
  void Run();

  // Returns the outcome of the piece.
  FeedResult result() const {
    FeedResult r = result_;
    r.consumed = static_cast<std::size_t>(p_ - in_);
    r.produced = static_cast<std::size_t>(o_ - out_);
    return r;
  }
  // Returns the line state after the piece, with the first byte of a pending run written in it.
  LineState line() const {
    LineState line = line_;
    if (line.pending != kNoPosition && line.pending >= base_)
      line.pending_byte = static_cast<std::uint8_t>(out_[line.pending - base_]);
    return line;
  }
  // Returns the output length after the piece.
  std::uint64_t total() const { return Position(); }

 private:
  // Returns the output position of `o_`.
  std::uint64_t Position() const { return base_ + static_cast<std::uint64_t>(o_ - out_); }

  // Takes back the white space written since the last text of the line: it was trailing.
  void DropTrailingWhiteSpace();
  // A space or a tab, or a run of them: one space, unless the line has no text yet.
  void Space();
  // Other white space of `length` bytes at p_: kept, unless the line has no text yet.
  void OtherWhiteSpace(std::size_t length);
  // Ordinary text was written last.
  void AfterText();
  // Returns false, refusing the line, where dropping its trailing white space would cut a
  // UTF-8 character (see FeedResult::Status::kCutsCharacter).
  bool TrimKeepsCharacters();
  // Ends the line; one more than the limit allows refuses the rest. Returns false where the
  // line is refused.
  bool EndLine();
  // A line break at p_ (CR, LF, or CR LF when both are here): ends the line. Returns false,
  // before it, where the line is refused.
  bool LineBreak();
  // The `n` bytes just written from a block whose space bits are `spaces`: text, with
  // single spaces that do not start the line.
  void AfterBlock(std::uint32_t spaces, int n);
  // Returns the bits of the bytes of a block that it cannot take as they are.
  std::uint32_t BlockStops(const BlockBits& b) const;
  // Takes blocks while they go, then the last bytes from a padded copy.
  void TakeBlocks();
  // Takes whole steps while they go.
  void TakeSteps();
  // Takes a run of ordinary characters from 0x80 on (a run of text, spaces between, where the
  // decoder takes those); returns whether there was one.
  bool TakeOrdinaryRun();
  // Takes one character by its class; returns false where the piece stops.
  bool TakeCharacter();

  const unsigned char* const in_;
  const unsigned char* p_;
  const unsigned char* const end_;
  char* const out_;
  char* o_;
  std::uint64_t base_;  // output position of out_[0]
  LineState line_;
  FeedResult result_;
  const bool last_;
  const HighByteTable& high_;
  const StepFunction steps_;  // the step kernel's, for a StepPath
  Decode decode_;
  const Utf8LineCheck& utf8_line_;
  const unsigned char* steps_again_at_ = nullptr;  // where steps are tried after a failed one
};

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::DropTrailingWhiteSpace() {
  if (line_.pending == kNoPosition) return;
  if (line_.pending >= base_) {
    o_ = out_ + (line_.pending - base_);
  } else {
    result_.retract_to = line_.pending;
    base_ = line_.pending;
    o_ = out_;
  }
  line_.pending = kNoPosition;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::Space() {
  if (line_.line_start) return;
  if (line_.pending == kNoPosition) line_.pending = Position();
  if (!line_.last_space) {
    *o_++ = ' ';
    line_.last_space = true;
  }
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::OtherWhiteSpace(std::size_t length) {
  if (line_.line_start) return;
  if (line_.pending == kNoPosition) line_.pending = Position();
  std::memcpy(o_, p_, length);
  o_ += length;
  line_.last_space = false;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::AfterText() {
  line_.pending = kNoPosition;
  line_.last_space = false;
  line_.line_start = false;
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::TrimKeepsCharacters() {
  if constexpr (kText == StepText::kUtf8) {
    return true;  // its white space is whole characters
  } else {
    if (line_.pending == kNoPosition) return true;
    const unsigned char first = line_.pending >= base_
                                    ? static_cast<unsigned char>(out_[line_.pending - base_])
                                    : line_.pending_byte;
    if (!IsContinuation(first)) return true;
    // A UTF-8 character ends in the run only where the line is UTF-8 at all: rare, so
    // asked only here.
    if (utf8_line_ && !utf8_line_(line_.line_breaks + 1)) return true;
    result_.status = FeedResult::Status::kCutsCharacter;
    return false;
  }
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::EndLine() {
  if (!TrimKeepsCharacters()) return false;
  DropTrailingWhiteSpace();
  line_.line_start = true;
  line_.last_space = false;
  if (++line_.line_breaks == kMaxLines) line_.limit_reached = true;
  return true;
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::LineBreak() {
  if (!EndLine()) return false;
  if (*p_++ == '\r') {
    if (p_ == end_)
      line_.after_cr = true;
    else if (*p_ == '\n')
      ++p_;
  }
  return true;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::AfterBlock(std::uint32_t spaces, int n) {
  if (spaces >> (n - 1) & 1) {
    // Ends in a space that is the first of its run (the byte before it is text), or, for
    // a single byte, the first space after other white space.
    if (n > 1) line_.pending = kNoPosition;
    if (line_.pending == kNoPosition) line_.pending = Position() - 1;
    line_.last_space = true;
    line_.line_start = false;
  } else {
    AfterText();
  }
}

template <class Path, StepText kText, class Decode>
std::uint32_t Piece<Path, kText, Decode>::BlockStops(const BlockBits& b) const {
  // Not plain text, a space that a run or the line's start swallows and, with pairs, a
  // two-byte character that is broken or white space.
  std::uint32_t stop = ~b.text;
  if constexpr (kText == StepText::kUtf8) {
    stop &= ~(b.lead | b.cont);
    stop |= b.lead & ~(b.cont >> 1);
    stop |= b.cont & ~(b.lead << 1);
    stop |= b.c2 & (b.nel >> 1);
  }
  const std::uint32_t swallow = line_.line_start || line_.last_space ? 1u : 0u;
  return (stop | (b.space & (b.space << 1 | swallow))) & 0xFFFF;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::TakeBlocks() {
  using Blocks = typename Path::Blocks;
  while (end_ - p_ >= kBlockSize) {
    const unsigned char* const block = p_;
    const BlockBits b = Blocks::Classify(p_);
    const std::uint32_t stop = BlockStops(b);
    if (stop == 0) {
      // A whole block advances by a constant: the next load need not wait for this one.
      Blocks::StoreText(p_, o_);
      p_ += kBlockSize;
      o_ += kBlockSize;
      AfterBlock(b.space, kBlockSize);
      continue;
    }
    const int n = std::countr_zero(stop);
    if (n > 0) {
      Blocks::StoreText(p_, o_);
      p_ += n;
      o_ += n;
      AfterBlock(b.space, n);
      if (*p_ >= 0x80) continue;  // a character that starts in the block's last byte, say
    }
    if (*p_ == ' ' || *p_ == '\t') {
      const int run = std::countr_one(b.space >> n);
      p_ += n + run < kBlockSize ? static_cast<std::size_t>(run) : SpaceRunLength<Blocks>(p_, end_);
      Space();
    } else if (*p_ == '\n' || *p_ == '\r') {
      if (!LineBreak() || line_.limit_reached) return;
      // The next line's indentation, when it ends in this block, goes at once.
      const int at = static_cast<int>(p_ - block);
      const int indent = at < kBlockSize ? std::countr_one(b.space >> at) : 0;
      if (at + indent < kBlockSize) p_ += indent;
    } else {
      return;
    }
  }
  if (p_ == end_) return;
  // The last bytes are read from a copy padded with NUL bytes, which stop a block.
  unsigned char padded[kBlockSize] = {};
  char spill[kBlockSize];
  std::memcpy(padded, p_, static_cast<std::size_t>(end_ - p_));
  const BlockBits b = Blocks::Classify(padded);
  const int n = std::countr_zero(BlockStops(b) | 1u << kBlockSize);
  if (n > 0) {
    Blocks::StoreText(padded, spill);
    std::memcpy(o_, spill, static_cast<std::size_t>(n));
    p_ += n;
    o_ += n;
    AfterBlock(b.space, n);
  }
  if (p_ < end_ && (*p_ == ' ' || *p_ == '\t')) {
    p_ += SpaceRunLength<Blocks>(p_, end_);
    Space();
  }
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::TakeSteps() {
  if (end_ - p_ < kStepSize || p_ < steps_again_at_) return;
  const StepStop stop = steps_(p_, end_, o_, out_, base_, line_, high_);
  // A step that took nothing stopped at a character only the code below takes; the next
  // ones go that way too for a while, rather than a step apiece.
  if (stop.p == p_) steps_again_at_ = p_ + kStepRetryGap;
  p_ = stop.p;
  o_ = stop.o;
  line_ = stop.line;
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::TakeOrdinaryRun() {
  const unsigned char* const from = p_;
  if constexpr (requires { decode_.TextRun(p_, end_, o_); }) {
    p_ = decode_.TextRun(p_, end_, o_);
    o_ += p_ - from;
  } else {
    while (p_ < end_ && *p_ >= 0x80) {
      const DecodedChar c = decode_(p_, end_);
      if (c.cls != CharClass::kOrdinary) break;
      std::memcpy(o_, p_, c.length);
      o_ += c.length;
      p_ += c.length;
    }
  }
  if (p_ == from) return false;
  AfterText();
  return true;
}

template <class Path, StepText kText, class Decode>
bool Piece<Path, kText, Decode>::TakeCharacter() {
  const DecodedChar c = decode_(p_, end_);
  switch (c.cls) {
    case CharClass::kOrdinary:
      AfterText();
      std::memcpy(o_, p_, c.length);
      o_ += c.length;
      break;
    case CharClass::kSpace:
      Space();
      break;
    case CharClass::kWhitespace:
      OtherWhiteSpace(c.length);
      break;
    case CharClass::kLineFeed:
    case CharClass::kCarriageReturn:
      if (!EndLine()) return false;
      line_.after_cr = c.cls == CharClass::kCarriageReturn;
      break;
    case CharClass::kIncomplete:
      if (!last_) return false;
      [[fallthrough]];
    case CharClass::kInvalid:
      result_.status = FeedResult::Status::kInvalidText;
      return false;
  }
  p_ += c.length;
  return true;
}

template <class Path, StepText kText, class Decode>
void Piece<Path, kText, Decode>::Run() {
  steps_again_at_ = p_;
  while (p_ < end_) {
    if (line_.after_cr) {
      line_.after_cr = false;
      if (*p_ == '\n') {
        ++p_;
        continue;
      }
    }
    if (line_.limit_reached) {
      result_.status = FeedResult::Status::kTooManyLines;
      return;
    }
    if constexpr (!std::is_same_v<Path, ScalarPath>) {
      const unsigned char* const from = p_;
      if constexpr (kIsStepPath<Path>) {
        // Whole steps; they stop before a byte they leave to the code below, or with less
        // than a step left: that byte goes on here at once, not to a step that would stop
        // again.
        TakeSteps();
        if (p_ == end_) continue;
      } else {
        // Blocks stop before anything but plain text, runs of spaces and line breaks.
        TakeBlocks();
        if (result_.status != FeedResult::Status::kOk) return;
        if (p_ != from) continue;
      }
      if (TakeOrdinaryRun()) continue;
    }
    if (!TakeCharacter()) return;
  }
  // The last line ends with the file.
  if (last_ && TrimKeepsCharacters()) DropTrailingWhiteSpace();
}

}  // namespace

namespace {

// The kernels that take no steps; the step kernels' entries are in the file of each
// instruction set.
template <class Path>
FeedResult FeedWith(const FeedCall& call);

constexpr KernelEntry kScalarKernel{FlattenKernel::kScalar, "scalar", 0, FeedWith<ScalarPath>,
                                    nullptr};
constexpr KernelEntry kWordsKernel{FlattenKernel::kWords, "words", 0,
                                   FeedWith<BlockPath<WordBlocks>>, nullptr};
#ifdef QV_HAVE_SSE2
constexpr KernelEntry kSse2Kernel{FlattenKernel::kSse2, "sse2", 0, FeedWith<BlockPath<Sse2Blocks>>,
                                  nullptr};
#else
constexpr KernelEntry kSse2Kernel{FlattenKernel::kSse2, "sse2", kCpuNotBuilt, nullptr, nullptr};
#endif

// Every kernel, the fastest first.
constexpr const KernelEntry* kKernels[] = {&kAvx512Kernel, &kAvx2Kernel,  &kSsse3Kernel,
                                           &kSse2Kernel,   &kWordsKernel, &kScalarKernel};

// Returns the entry of `kernel`.
const KernelEntry& EntryOf(FlattenKernel kernel) {
  for (const KernelEntry* entry : kKernels)
    if (entry->id == kernel) return *entry;
  return kScalarKernel;
}

// Returns the entry of `kernel`, or of the fastest kernel this processor has when it lacks
// what `kernel` needs.
const KernelEntry& Available(FlattenKernel kernel) {
  const KernelEntry& entry = EntryOf(kernel);
  return RunsHere(entry) ? entry : EntryOf(FastestKernel());
}

}  // namespace

std::span<const KernelEntry* const> KernelTable() { return kKernels; }

bool RunsHere(const KernelEntry& entry) { return (entry.needs & CpuFeatures()) == entry.needs; }

FlattenKernel FastestKernel() {
  static const FlattenKernel fastest = KernelsHere().front();
  return fastest;
}

std::vector<FlattenKernel> KernelsHere() {
  std::vector<FlattenKernel> kernels;
  for (const KernelEntry* entry : kKernels)
    if (RunsHere(*entry)) kernels.push_back(entry->id);
  return kernels;
}

std::string_view KernelName(FlattenKernel kernel) { return EntryOf(kernel).name; }

std::optional<FlattenKernel> KernelNamed(std::string_view name) {
  for (const KernelEntry* entry : kKernels)
    if (entry->name == name) return entry->id;
  return std::nullopt;
}

bool KernelRunsHere(FlattenKernel kernel) { return RunsHere(EntryOf(kernel)); }

Flattener::Flattener(const TextEncoding& encoding, FlattenKernel kernel, Utf8LineCheck utf8_line)
    : encoding_(encoding),
      kernel_(&Available(kernel)),
      ascii_blocks_(encoding.kind() == TextEncoding::Kind::kMultiByte
                        ? encoding.ascii_compatible()
                        : AsciiLike(encoding.table())),
      high_bytes_(MakeHighByteTable(encoding.table())),
      utf8_line_(std::move(utf8_line)) {
  if (ascii_blocks_ && encoding.kind() == TextEncoding::Kind::kMultiByte)
    high_bytes_.double_byte = encoding.decoder()->StepTables();
}

namespace {

// Runs the piece of `call` through the kernel `Path`, with the steps for `kText` where it
// takes steps, and returns its outcome.
template <class Path, StepText kText, class Decode>
FeedResult RunPiece(const FeedCall& call, Decode decode) {
  StepFunction steps = nullptr;
  if constexpr (kIsStepPath<Path>) steps = (*call.steps)[static_cast<std::size_t>(kText)];
  Piece<Path, kText, Decode> piece(call.in, call.size, call.last, call.out, call.state, call.total,
                                   call.high, steps, decode, call.utf8_line);
  piece.Run();
  call.state = piece.line();
  call.total = piece.total();
  return piece.result();
}

// Splits off the characters of a multi-byte encoding: bytes below 0x80 by the ASCII table
// where the encoding keeps them apart, the rest by its decoder, which takes whole runs of
// text too.
struct MultiByteDecode {
  const CharDecoder* decoder;
  bool ascii;
  const std::array<CharClass, 256>* table;

  // Returns the first character of [p, end).
  DecodedChar operator()(const unsigned char* p, const unsigned char* end) const {
    if (ascii && *p < 0x80) return DecodedChar{(*table)[*p], 1};
    return decoder->Next(p, end);
  }
  // Returns the end of a run of text at p, copied to `out` (see CharDecoder::TextRun).
  const unsigned char* TextRun(const unsigned char* p, const unsigned char* end, char* out) const {
    return decoder->TextRun(p, end, out);
  }
};

template <class Path>
FeedResult FeedWith(const FeedCall& call) {
  const auto& table = call.encoding.table();
  switch (call.encoding.kind()) {
    case TextEncoding::Kind::kUtf8:
      return RunPiece<Path, StepText::kUtf8>(
          call, [&table](const unsigned char* p, const unsigned char* end) {
            if (*p < 0x80) return DecodedChar{table[*p], 1};
            return DecodeUtf8(p, end);
          });
    case TextEncoding::Kind::kSingleByte:
      return RunPiece<Path, StepText::kSingleByte>(
          call, [&table](const unsigned char* p, const unsigned char*) {
            const CharClass cls = table[*p];
            return DecodedChar{cls, static_cast<std::uint8_t>(cls == CharClass::kInvalid ? 0 : 1)};
          });
    case TextEncoding::Kind::kMultiByte:
      break;
  }
  const MultiByteDecode decode{call.encoding.decoder(), call.encoding.ascii_compatible(), &table};
  if constexpr (kIsStepPath<Path>) {
    if (call.high.double_byte) return RunPiece<Path, StepText::kDoubleByte>(call, decode);
  }
  return RunPiece<Path, StepText::kAscii>(call, decode);
}

}  // namespace

FeedResult FeedSteps(const FeedCall& call) { return FeedWith<StepPath>(call); }

FeedResult Flattener::Feed(const char* in, std::size_t size, bool last, char* out) {
  const FeedCall call{reinterpret_cast<const unsigned char*>(in),
                      size,
                      last,
                      out,
                      encoding_,
                      state_,
                      total_,
                      high_bytes_,
                      utf8_line_,
                      kernel_->steps};
  // The fast kernels take the bytes below 0x80 as ASCII.
  if (!ascii_blocks_) return FeedWith<ScalarPath>(call);
  return kernel_->feed(call);
}

std::string FlattenText(std::string_view text, const TextEncoding& encoding, FlattenKernel kernel) {
  Utf8Lines lines = Utf8LinesOf(text);
  Flattener flattener(encoding, kernel,
                      [&lines](std::uint64_t line) { return lines.IsUtf8(line); });
  std::string out(text.size(), '\0');
  FeedResult r = flattener.Feed(text.data(), text.size(), true, out.data());
  if (r.status == FeedResult::Status::kInvalidText)
    throw std::runtime_error("invalid " + encoding.name() + " text in line " +
                             std::to_string(flattener.line()));
  if (r.status == FeedResult::Status::kTooManyLines)
    throw std::runtime_error("more than " + std::to_string(kMaxLines) + " lines");
  if (r.status == FeedResult::Status::kCutsCharacter)
    throw std::runtime_error("line " + std::to_string(flattener.line()) +
                             " is UTF-8 whose trimming in " + encoding.name() +
                             " would cut a character");
  out.resize(r.produced);
  return out;
}

}  // namespace qv
