#include "replace/convert_file.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "encoding/decoding_hint.h"
#include "flatten/flatten.h"
#include "replace/conversion_error.h"
#include "replace/foreign_text.h"

namespace qv {
namespace {

// Bytes read from the file at a time, whatever the file's size: small enough that the bytes
// the kernel copies in are still in the core's L2 cache when the flattener reads them
// (the sizes measured: docs/kernels.md, "Measured choices").
constexpr std::size_t kChunk = 1 << 16;
// Room before a chunk for the leftover: the bytes the flattener left unconsumed at the end
// of the last piece, one character cut off at most.
constexpr std::size_t kLeftoverRoom = 16;
#ifdef _WIN32
// Bytes the temporary file's buffer holds. A Windows write costs more per call, so fewer,
// larger writes pay (docs/kernels.md, "Measured choices"), while the reads stay small for
// the cache's sake.
constexpr std::size_t kOutputBuffer = 1 << 20;
#else
// Bytes the temporary file's buffer holds: two chunks, which stay in the L2 cache with the
// input.
constexpr std::size_t kOutputBuffer = 2 * kChunk;
#endif

// Throws the ConversionError for a failed write of the temporary file.
[[noreturn]] void WriteFailed(const FileNames& names, std::error_code code) {
  throw ConversionError(FailureReason::kWriteTemporary,
                        {.file = names.FILE1, .other = names.FILE2, .code = code});
}

// The temporary file being written: buffers the flattener's output and writes what no
// later input can take back. Removes the file unless Finish succeeded.
class TemporaryFile {
 public:
  TemporaryFile(const FileNames& names, Folder& folder, std::unique_ptr<OutputFile> file)
      : names_(names),
        folder_(folder),
        file_(std::move(file)),
        buffer_(std::make_unique_for_overwrite<char[]>(kBufferSize)) {}

  ~TemporaryFile() {
    if (finished_) return;
    file_->Close();
    folder_.Remove(LeafPart(names_.FILE2));
  }

  // Returns room for `size` more output bytes, writing out what `flattener` has committed
  // when the buffer is too full.
  char* Reserve(std::size_t size, const Flattener& flattener) {
    if (kBufferSize - used_ >= size) return buffer_.get() + used_;
    // Write the committed part; keep white space that may still be taken back.
    const std::uint64_t keep_from = flattener.committed();
    std::size_t committed =
        keep_from > written_ ? static_cast<std::size_t>(keep_from - written_) : 0;
    if (kBufferSize - (used_ - committed) < size) committed = used_;  // a huge run: write all
    Put(buffer_.get(), committed);
    std::memmove(buffer_.get(), buffer_.get() + committed, used_ - committed);
    used_ -= committed;
    written_ += committed;
    return buffer_.get() + used_;
  }

  // Takes in a result of Flattener::Feed whose output went where Reserve pointed.
  void Accept(const FeedResult& r) {
    if (r.retract_to != kNoPosition) {
      char* produced = buffer_.get() + used_;
      if (r.retract_to >= written_) {
        used_ = static_cast<std::size_t>(r.retract_to - written_);
      } else {
        if (auto ec = file_->Truncate(r.retract_to)) WriteFailed(names_, ec);
        written_ = r.retract_to;
        used_ = 0;
      }
      std::memmove(buffer_.get() + used_, produced, r.produced);
    }
    used_ += r.produced;
  }

  // Writes the rest, gives the file the owner, the extended attributes and last the
  // permission bits of `source` (whose status is `like`), flushes it to disk and closes it.
  // Until the bits are set it stays readable by this user alone, so that nobody the
  // source's access list shuts out reads it in between.
  void Finish(const FileStatus& like, InputFile& source) {
    Put(buffer_.get(), used_);
    if (auto ec = file_->SetOwner(like, source)) WriteFailed(names_, ec);
    CopyAttributes(source);
    if (auto ec = file_->SetPermissions(like)) WriteFailed(names_, ec);
    if (auto ec = file_->Sync()) WriteFailed(names_, ec);
    if (auto ec = file_->Close()) WriteFailed(names_, ec);
    finished_ = true;
  }

 private:
  // Gives the file the extended attributes of `source` (after the owner, which would clear
  // a file capability), and no access list but the source's: one the file took from the
  // folder's default goes. One the user could have set and that does not copy fails the
  // conversion; one this user may not set (a security label, say) stays the folder's
  // default.
  void CopyAttributes(InputFile& source) {
    std::vector<ExtendedAttribute> attributes;
    if (auto ec = source.ExtendedAttributes(attributes))
      throw ConversionError(FailureReason::kCopyAttributes,
                            {.file = names_.FILE1, .other = names_.FILE2, .code = ec});
    for (const ExtendedAttribute& attribute : attributes) {
      const std::error_code ec = file_->SetExtendedAttribute(attribute);
      if (!ec) continue;
      const bool not_allowed = ec == std::errc::operation_not_permitted ||
                               ec == std::errc::permission_denied || ec == std::errc::not_supported;
      if (attribute.owner_settable || !not_allowed)
        throw ConversionError(
            FailureReason::kCopyAttributes,
            {.file = names_.FILE1, .other = names_.FILE2, .code = ec, .attribute = attribute.name});
    }
    if (std::none_of(attributes.begin(), attributes.end(),
                     [](const ExtendedAttribute& a) { return a.access_list; })) {
      if (auto ec = file_->ClearAccessList())
        throw ConversionError(FailureReason::kCopyAttributes,
                              {.file = names_.FILE1, .other = names_.FILE2, .code = ec});
    }
  }

  void Put(const char* data, std::size_t size) {
    if (size == 0) return;
    if (auto ec = file_->Write(data, size)) WriteFailed(names_, ec);
  }

  const FileNames& names_;
  Folder& folder_;
  std::unique_ptr<OutputFile> file_;
  static constexpr std::size_t kBufferSize = kOutputBuffer;
  std::unique_ptr<char[]> buffer_;  // not cleared first: only written bytes are read
  std::size_t used_ = 0;            // bytes in buffer_
  std::uint64_t written_ = 0;       // bytes in the file, before buffer_
  bool finished_ = false;
};

// Returns whether another conversion holds the lock of `leaf` in `folder`: the file opens
// and its lock is taken. A file that does not open, or is not locked, is no sign of one.
bool LockedByAnotherRun(Folder& folder, const std::filesystem::path& leaf) {
  std::unique_ptr<InputFile> file;
  if (folder.OpenForReading(leaf, file)) return false;
  return file->Lock() == LockedElsewhere();
}

// Opens FILE1 for the conversion; throws when it cannot be opened.
std::unique_ptr<InputFile> OpenSource(const FileNames& names, Folder& folder) {
  std::unique_ptr<InputFile> input;
  const std::error_code ec = folder.OpenForReading(LeafPart(names.FILE1), input);
  if (!ec) return input;
  FailureDetails details{.file = names.FILE1, .code = ec};
  // A missing file with a backup beside it: another run is between its two renames (it
  // holds the backup's lock), or a conversion was cut off there, or the file was removed
  // since. The message says which, and points the user to the backup.
  FileStatus backup;
  const std::filesystem::path backup_leaf = LeafPart(names.FILE3);
  if (ec == std::errc::no_such_file_or_directory && !names.FILE3.empty() &&
      !folder.LinkStatus(backup_leaf, backup) && backup.type == FileType::kRegular) {
    if (LockedByAnotherRun(folder, backup_leaf))
      throw ConversionError(FailureReason::kInUse, {.file = names.FILE1});
    details.other = names.FILE3;
  }
  throw ConversionError(FailureReason::kOpenSource, std::move(details));
}

// Checks, once `source` is open and locked, that FILE1 still names it, and that a link
// standing at FILE1 crosses no owner: it belongs to this user or to the owner of the file
// it leads to (another user's link could make this user's run read and copy a file
// that user chose). Throws kInUse when the name now names another file or nothing (a
// conversion that held the lock finished meanwhile), kForeignLink for a link that
// crosses owners.
void CheckName(const FileNames& names, Folder& folder, std::uint32_t user,
               const FileStatus& source) {
  auto check = [&names](std::error_code ec) {
    if (ec) throw ConversionError(FailureReason::kLockSource, {.file = names.FILE1, .code = ec});
  };
  auto in_use = [&names] { return ConversionError(FailureReason::kInUse, {.file = names.FILE1}); };
  const std::filesystem::path leaf = LeafPart(names.FILE1);
  FileStatus link, named;
  check(folder.LinkStatus(leaf, link));
  if (link.type == FileType::kSymlink && link.owner != user && link.owner != source.owner)
    throw ConversionError(FailureReason::kForeignLink, {.file = names.FILE1});
  check(folder.Status(leaf, named));
  if (named.type == FileType::kNone || !SameFile(named, source)) throw in_use();
  if (link.type != FileType::kSymlink) return;
  // The link looked at is the one that led to the file: not swapped for another between
  // the two looks (a rename changes a link's change time).
  FileStatus again;
  check(folder.LinkStatus(leaf, again));
  if (!SameFile(again, link) || again.changed != link.changed) throw in_use();
}

}  // namespace

void CheckUnchanged(const FileNames& names, InputFile& input, const FileStatus& before) {
  FileStatus now;
  if (auto ec = input.Stat(now))
    throw ConversionError(FailureReason::kReadSource, {.file = names.FILE1, .code = ec});
  if (ChangedBetween(before, now))
    throw ConversionError(FailureReason::kChangedWhileRead, {.file = names.FILE1});
}

// Two conversions of one file at once. Each holds an exclusive lock on the file from
// just after opening it until after its last rename, and the file is only ever changed
// under that lock: the stale temporary file is removed, the new one made, the backup
// replaced and the names swapped all after the lock is taken. The lock is on the file,
// not its name, and the file moves to NAME.bak at the first rename, so a second run
// can meet it in three ways, each of which refuses before touching anything:
// - it opens NAME while the first run holds it: the lock is taken, Lock fails at once;
// - it opens NAME before the first run's renames but locks after the first run let go:
//   Lock succeeds, but NAME no longer names the file it opened, and CheckName says so;
// - it finds no NAME between the first run's two renames: the backup is locked.
// A run that opens NAME after the other's last rename converts the converted file, as a
// second run does (the backup then holds the once-converted text).
OpenedSource ConvertFile(const FileNames& names, Folder& folder, const ConversionContext& ctx) {
  auto fail = [&names](FailureReason reason, std::error_code code) {
    return ConversionError(reason, {.file = names.FILE1, .code = code});
  };

  std::unique_ptr<InputFile> input = OpenSource(names, folder);
  FileStatus source;
  if (auto ec = input->Stat(source)) throw fail(FailureReason::kReadSource, ec);
  if (source.type == FileType::kDirectory)
    throw fail(FailureReason::kNotRegularFile, std::make_error_code(std::errc::is_a_directory));
  if (source.type != FileType::kRegular) throw fail(FailureReason::kNotRegularFile, {});
  if (source.read_only) throw fail(FailureReason::kReadOnly, {});
  if (auto ec = input->Lock()) {
    if (ec == LockedElsewhere()) throw fail(FailureReason::kInUse, {});
    throw fail(FailureReason::kLockSource, ec);
  }
  CheckName(names, folder, ctx.fs.User(), source);

  // A stale temporary file, or a link standing at its name, goes first: the new one is
  // made fresh, so nothing at that name is ever followed or written through. (Under the
  // lock, no live temporary file of another run can stand there.)
  const std::filesystem::path temporary_leaf = LeafPart(names.FILE2);
  if (auto ec = folder.Remove(temporary_leaf); ec && ec != std::errc::no_such_file_or_directory) {
    FileStatus temporary;
    if (!folder.LinkStatus(temporary_leaf, temporary) && temporary.type == FileType::kDirectory)
      throw ConversionError(FailureReason::kTemporaryIsFolder,
                            {.file = names.FILE1, .other = names.FILE2});
    WriteFailed(names, ec);
  }
  std::unique_ptr<OutputFile> output;
  if (auto ec = folder.CreateExclusive(temporary_leaf, output)) WriteFailed(names, ec);
  TemporaryFile temporary(names, folder, std::move(output));

  Utf8Lines source_lines = SourceLinesAgain(names, folder, source);
  Flattener flattener(ctx.encoding, ctx.kernel,
                      [&source_lines](std::uint64_t line) { return source_lines.IsUtf8(line); });
  const auto buffer = std::make_unique_for_overwrite<char[]>(kLeftoverRoom + kChunk);
  std::size_t leftover = 0;
  for (bool first = true;; first = false) {
    std::size_t got = 0;
    if (auto ec = input->Read(buffer.get() + leftover, kChunk, got))
      throw fail(FailureReason::kReadSource, ec);
    if (first) RefuseUtf16({buffer.get(), got}, names, ctx);
    const bool last = got == 0;
    const std::size_t size = leftover + got;
    char* out = temporary.Reserve(size, flattener);
    const FeedResult r = flattener.Feed(buffer.get(), size, last, out);
    temporary.Accept(r);
    if (r.status == FeedResult::Status::kInvalidText) {
      FailureDetails details{
          .file = names.FILE1, .encoding = ctx.encoding.name(), .line = flattener.line()};
      // What the bytes suggest, judged from the piece that failed.
      details.hint = DecodingHint({buffer.get(), size}, ctx.encoding, names.FILE1);
      throw ConversionError(FailureReason::kInvalidText, std::move(details));
    }
    if (r.status == FeedResult::Status::kTooManyLines) throw fail(FailureReason::kTooManyLines, {});
    if (r.status == FeedResult::Status::kCutsCharacter)
      throw ConversionError(
          FailureReason::kCutsCharacter,
          {.file = names.FILE1, .encoding = ctx.encoding.name(), .line = flattener.line()});
    if (last) break;
    leftover = size - r.consumed;
    std::memmove(buffer.get(), buffer.get() + r.consumed, leftover);
  }
  CheckUnchanged(names, *input, source);
  temporary.Finish(source, *input);
  return {std::move(input), source};
}

}  // namespace qv
