#include "flatten/flatten.h"

#include <array>
#include <bit>
#include <cstring>
#include <stdexcept>
#include <type_traits>

#include "encoding/utf8_lines.h"
#include "flatten/flatten_blocks.h"
#include "flatten/flatten_kernels.h"
#include "flatten/flatten_piece.h"
#include "flatten/flatten_piece_blocks.h"
#include "flatten/flatten_piece_steps.h"
#include "flatten/flatten_step_tables.h"
#include "flatten/flatten_steps.h"

namespace qv {

using flatten::BlockPath;
using flatten::kIsStepPath;
using flatten::Piece;
using flatten::ScalarPath;
using flatten::StepPath;

namespace {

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
  if (ascii_blocks_ && encoding.kind() == TextEncoding::Kind::kMultiByte) {
    step_tables_ = StepTablesOf(encoding);
    high_bytes_.double_byte = step_tables_.get();
  }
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
  return RunPiece<Path, StepText::kMultiByteWithoutTables>(call, decode);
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
