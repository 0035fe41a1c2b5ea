#include "encoding/text_encoding.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <type_traits>

namespace qv {

CharClass ClassifyCodePoint(char32_t cp) {
  switch (cp) {
    case 0x0A:
      return CharClass::kLineFeed;
    case 0x0D:
      return CharClass::kCarriageReturn;
    case 0x09:
    case 0x20:
      return CharClass::kSpace;
    case 0x0B:
    case 0x0C:
    case 0x1C:
    case 0x1D:
    case 0x1E:
    case 0x1F:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return CharClass::kWhitespace;
    default:
      break;
  }
  if (cp >= 0x2000 && cp <= 0x200A) return CharClass::kWhitespace;
  return CharClass::kOrdinary;
}

DecodedChar DecodeUtf8(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  if (b0 < 0x80) return {ClassifyCodePoint(b0), 1};
  // The lead byte fixes the length and the range of the second byte; the range excludes
  // overlong forms (C0, C1, E0 80-9F, F0 80-8F), surrogates (ED A0-BF) and values past
  // U+10FFFF (F4 90-BF, F5-FF).
  int length;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 < 0xC2) return {CharClass::kInvalid, 0};
  if (b0 < 0xE0) {
    length = 2;
  } else if (b0 < 0xF0) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 < 0xF5) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {CharClass::kInvalid, 0};
  }
  const std::ptrdiff_t avail = end - p;
  if (avail >= 2 && (p[1] < lo || p[1] > hi)) return {CharClass::kInvalid, 0};
  for (int i = 2; i < length && i < avail; ++i)
    if ((p[i] & 0xC0) != 0x80) return {CharClass::kInvalid, 0};
  if (avail < length) return {CharClass::kIncomplete, 0};
  char32_t cp;
  if (length == 2) {
    cp = (b0 & 0x1F) << 6 | (p[1] & 0x3F);
  } else if (length == 3) {
    cp = (b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F);
  } else {
    return {CharClass::kOrdinary, 4};  // no white space lies above U+FFFF
  }
  return {ClassifyCodePoint(cp), static_cast<std::uint8_t>(length)};
}

std::array<CharClass, 256> AsciiTable() {
  std::array<CharClass, 256> table;
  for (int b = 0; b < 256; ++b)
    table[b] = b < 0x80 ? ClassifyCodePoint(static_cast<char32_t>(b)) : CharClass::kInvalid;
  return table;
}

const unsigned char* CharDecoder::TextRun(const unsigned char* p, const unsigned char* end,
                                          char* out) const {
  const unsigned char* const from = p;
  while (p < end && *p >= 0x80) {
    const DecodedChar c = Next(p, end);
    if (c.cls != CharClass::kOrdinary) break;
    p += c.length;
  }
  std::memcpy(out, from, static_cast<std::size_t>(p - from));
  return p;
}

DoubleByteTables::DoubleByteTables(const std::array<CharClass, 256>& single, const PairClass& pair,
                                   std::shared_ptr<const CharDecoder> longer)
    : single_(single), pairs_(256 * 256), steps_(256 * 256), longer_(std::move(longer)) {
  for (int first = 0; first < 256; ++first) {
    const CharClass alone = single_[first];
    for (int second = 0; second < 256; ++second) {
      DecodedChar& c = pairs_[first * 256 + second];
      if (alone != CharClass::kIncomplete) {
        c = {alone, static_cast<std::uint8_t>(alone == CharClass::kInvalid ? 0 : 1)};
      } else {
        const CharClass both =
            pair(static_cast<unsigned char>(first), static_cast<unsigned char>(second));
        c = {both, static_cast<std::uint8_t>(
                       both == CharClass::kInvalid || both == CharClass::kIncomplete ? 0 : 2)};
      }
      std::uint8_t& step = steps_[first * 256 + second];
      if (c.cls == CharClass::kOrdinary)
        step = static_cast<std::uint8_t>(kText | c.length | (first < 0x80 ? kAsciiText : 0));
      else if (first == ' ')
        step = kSpaceStep;
    }
  }
  MakeStepTables();
}

namespace {

// The second bytes after one lead byte that make ordinary characters, one bit each.
using Seconds = std::array<std::uint64_t, 4>;

// Adds the byte `b` to `set`.
void AddByte(DoubleByteStepTables::ByteSet& set, int b) {
  auto& half = b < 0x80 ? set.low : set.high;
  half[b & 0x0F] |= static_cast<std::uint8_t>(1u << ((b >> 4) & 7));
}

// Returns whether `set` holds the byte `b`.
bool Holds(const DoubleByteStepTables::ByteSet& set, int b) {
  const auto& half = b < 0x80 ? set.low : set.high;
  return (half[b & 0x0F] >> ((b >> 4) & 7) & 1) != 0;
}

// Returns how many bytes from 0x80 `set` holds; `*last` is the highest of them.
int HighBytesIn(const DoubleByteStepTables::ByteSet& set, int* last) {
  int count = 0;
  for (int b = 0x80; b < 0x100; ++b) {
    if (!Holds(set, b)) continue;
    ++count;
    *last = b;
  }
  return count;
}

// Returns the run of bytes that `set` holds, none where it holds none, all 256 or more than
// one run.
std::optional<DoubleByteStepTables::ByteRun> RunOf(const DoubleByteStepTables::ByteSet& set) {
  int first = 0;
  while (first < 0x100 && !Holds(set, first)) ++first;
  int last = first;
  while (last + 1 < 0x100 && Holds(set, last + 1)) ++last;
  for (int b = last + 1; b < 0x100; ++b)
    if (Holds(set, b)) return std::nullopt;
  if (first == 0x100 || last - first == 0xFF) return std::nullopt;
  DoubleByteStepTables::ByteRun run;
  run.less.fill(static_cast<std::uint8_t>(first ^ 0x80));
  run.top.fill(static_cast<std::uint8_t>((last - first) ^ 0x80));
  return run;
}

// Returns, by byte, 1 where `set` does not hold it.
std::array<std::uint8_t, 256> NotInTable(const DoubleByteStepTables::ByteSet& set) {
  std::array<std::uint8_t, 256> table{};
  for (int b = 0; b < 0x100; ++b) table[b] = Holds(set, b) ? 0 : 1;
  return table;
}

// Returns the set of the bytes in `seconds`.
DoubleByteStepTables::ByteSet SetOf(const Seconds& seconds) {
  DoubleByteStepTables::ByteSet set;
  for (int b = 0; b < 256; ++b)
    if (seconds[b >> 6] >> (b & 63) & 1) AddByte(set, b);
  return set;
}

// A run of second bytes after one lead: its first and last byte, and how many of its bytes
// make ordinary characters after the lead.
struct SecondRun {
  int first = 0, last = 0, count = 0;
};

// Returns the runs of bytes after `lead` by `pair_text` that make ordinary characters or are
// not in `common` (the steps refuse those apart), the runs with the most characters first.
std::vector<SecondRun> RunsAfter(int lead, const std::vector<std::uint8_t>& pair_text,
                                 const DoubleByteStepTables::ByteSet& common) {
  const auto text = [&](int second) { return pair_text[(lead - 0x80) * 256 + second] != 0; };
  const auto in_run = [&](int second) { return text(second) || !Holds(common, second); };
  std::vector<SecondRun> runs;
  for (int b = 0; b < 0x100; ++b) {
    if (!in_run(b)) continue;
    SecondRun run{b, b, 0};
    for (; b < 0x100 && in_run(b); ++b) {
      run.last = b;
      if (text(b)) ++run.count;
    }
    if (run.count > 0) runs.push_back(run);
  }
  std::stable_sort(runs.begin(), runs.end(),
                   [](const SecondRun& a, const SecondRun& b) { return a.count > b.count; });
  return runs;
}

// Returns whether every second byte of `part` is in `whole`.
bool Includes(const Seconds& whole, const Seconds& part) {
  for (std::size_t i = 0; i < whole.size(); ++i)
    if ((part[i] & ~whole[i]) != 0) return false;
  return true;
}

}  // namespace

void DoubleByteTables::MakeStepTables() {
  const std::array<CharClass, 256> ascii = AsciiTable();
  for (int b = 0; b < 0x80; ++b)
    if (single_[b] != ascii[b]) return;
  DoubleByteStepTables& t = step_tables_;
  pair_text_.assign(128 * 256, 0);
  // The lead bytes by the second bytes that make ordinary characters after them.
  std::map<Seconds, std::vector<int>> leads_by_seconds;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    if (single_[lead] == CharClass::kOrdinary) AddByte(t.singles, lead);
    if (single_[lead] != CharClass::kIncomplete) continue;
    AddByte(t.leads, lead);
    Seconds seconds{};
    for (int second = 0; second < 256; ++second) {
      // A second byte the steps see as white space or a break is left to the decoder.
      if (second <= ' ' || pairs_[lead * 256 + second].cls != CharClass::kOrdinary) continue;
      pair_text_[(lead - 0x80) * 256 + second] = 1;
      seconds[second >> 6] |= std::uint64_t{1} << (second & 63);
    }
    if (seconds != Seconds{}) leads_by_seconds[seconds].push_back(lead);
  }
  // The set that most leads share, then the others by the number of their leads and their
  // lowest lead.
  std::vector<const std::pair<const Seconds, std::vector<int>>*> sets;
  for (const auto& entry : leads_by_seconds) sets.push_back(&entry);
  std::sort(sets.begin(), sets.end(), [](const auto* a, const auto* b) {
    if (a->second.size() != b->second.size()) return a->second.size() > b->second.size();
    return a->second.front() < b->second.front();
  });
  // After the first three further sets, the rows next to the common leads that none of
  // those sets can take (below): the first and the last rows of the ideographs, cut short
  // (under 932 the rows from 889F and up to 9872), whose characters are as frequent as the
  // common ones.
  constexpr std::size_t kFirstSets = 4;
  std::size_t chosen = std::min(sets.size(), kFirstSets);
  if (sets.size() > kFirstSets) {
    auto own_row_next_to_common = [&sets](const auto* set) {
      for (std::size_t k = 0; k < kFirstSets; ++k)
        if (Includes(set->first, sets[k]->first)) return false;
      for (int lead : set->second)
        for (int common : sets[0]->second)
          if (lead == common - 1 || lead == common + 1) return true;
      return false;
    };
    const auto rows =
        std::stable_partition(sets.begin() + kFirstSets, sets.end(), own_row_next_to_common);
    chosen = std::min(static_cast<std::size_t>(rows - sets.begin()), t.classes.size() + 1);
  }
  // The leads of chosen set k: the common ones, then each class's.
  auto leads_of = [&t](std::size_t k) -> DoubleByteStepTables::ByteSet& {
    return k == 0 ? t.common_leads : t.classes[k - 1].leads;
  };
  for (std::size_t k = 0; k < chosen; ++k) {
    for (int lead : sets[k]->second) AddByte(leads_of(k), lead);
    (k == 0 ? t.common_seconds : t.classes[k - 1].seconds) = SetOf(sets[k]->first);
    t.class_count = static_cast<int>(k);
  }
  // A lead of no set above whose second bytes include all of one's (the Korean syllables
  // that end the extended ones, which also take the seconds of the syllables after them) is
  // looked up with that set, and before its other second bytes by the pair table.
  for (std::size_t other = chosen; other < sets.size(); ++other) {
    for (std::size_t k = 0; k < chosen; ++k) {
      if (!Includes(sets[other]->first, sets[k]->first)) continue;
      for (int lead : sets[other]->second) AddByte(leads_of(k), lead);
      break;
    }
  }
  // A class of one lead byte names it, so that the steps compare with it.
  for (int k = 0; k < t.class_count; ++k) {
    DoubleByteStepTables::LeadClass& c = t.classes[k];
    int last = 0;
    c.lead = HighBytesIn(c.leads, &last) == 1 ? static_cast<std::uint8_t>(last) : 0;
  }
  // A first class of this many leads or more, its leads and its second bytes one run each,
  // is checked with the common set.
  constexpr int kWideClassLeads = 16;
  if (t.class_count > 0) {
    const DoubleByteStepTables::LeadClass& c = t.classes[0];
    const std::optional<DoubleByteStepTables::ByteRun> leads = RunOf(c.leads);
    const std::optional<DoubleByteStepTables::ByteRun> seconds = RunOf(c.seconds);
    int last = 0;
    if (leads && seconds && HighBytesIn(c.leads, &last) >= kWideClassLeads) {
      t.wide_first_class = true;
      t.first_class_leads = *leads;
      t.first_class_seconds = *seconds;
    }
  }
  for (int b = 0x80; b < 0x100; ++b)
    if (Holds(t.singles, b) || Holds(t.common_leads, b)) AddByte(t.usual, b);
  t.uncommon_second = NotInTable(t.common_seconds);
  // Each lead outside the common set in its slot with its largest runs; of two leads with the
  // same slot, the lower, as the punctuation and the kana are in the lowest leads.
  for (int lead = 0x80; lead < 0x100; ++lead) {
    if (!Holds(t.leads, lead) || Holds(t.usual, lead)) continue;
    DoubleByteStepTables::SecondRuns& slots = t.second_runs;
    const int slot = LeadSlot(lead);
    if (slots.lead[slot] != 0) continue;
    const std::vector<SecondRun> runs = RunsAfter(lead, pair_text_, t.common_seconds);
    if (runs.empty()) continue;
    slots.lead[slot] = static_cast<std::uint8_t>(lead);
    for (int r = 0; r < DoubleByteStepTables::SecondRuns::kRuns; ++r) {
      // A lead with fewer runs repeats its first.
      const auto at = static_cast<std::size_t>(r);
      const SecondRun& run = runs[at < runs.size() ? at : 0];
      slots.first[r][slot] = static_cast<std::uint8_t>(run.first);
      slots.width[r][slot] = static_cast<std::uint8_t>(run.last - run.first);
    }
  }
  t.pair_text = pair_text_.data();
}

DecodedChar DoubleByteTables::Next(const unsigned char* p, const unsigned char* end) const {
  if (end - p < 2) {
    const CharClass alone = single_[p[0]];
    return {alone, static_cast<std::uint8_t>(
                       alone == CharClass::kInvalid || alone == CharClass::kIncomplete ? 0 : 1)};
  }
  const DecodedChar c = pairs_[p[0] * 256 + p[1]];
  if (c.cls != CharClass::kIncomplete) return c;
  return longer_ ? longer_->Next(p, end) : DecodedChar{CharClass::kInvalid, 0};
}

const unsigned char* DoubleByteTables::TextRun(const unsigned char* p, const unsigned char* end,
                                               char* out) const {
  if (*p < 0x80) return p;
  const unsigned char* const from = p;
  const unsigned char* text_end = p;  // just after the last ordinary character
  // Copies the `n` bytes at p to their place in the output in one move of a fixed size; a
  // byte copied past the character is written over by the next one, or lies past the run.
  auto copy = [&](auto n) { std::memcpy(out + (p - from), p, n); };
  int single_steps = 4;  // characters taken one at a time since four were tried
  while (end - p >= 2) {
    if (single_steps >= 4 && end - p >= 8) {
      // Four two-byte characters at once, the four lookups not waiting for each other; where
      // that fails, the next four go two or one at a time before it is tried again.
      single_steps = 0;
      if ((steps_[p[0] * 256 + p[1]] & steps_[p[2] * 256 + p[3]] & steps_[p[4] * 256 + p[5]] &
           steps_[p[6] * 256 + p[7]]) == kTwoByteText) {
        copy(std::integral_constant<std::size_t, 8>());
        p += 8;
        text_end = p;
        single_steps = 4;
        continue;
      }
    }
    const std::uint8_t step = steps_[p[0] * 256 + p[1]];
    if (end - p >= 4 && (step & steps_[p[2] * 256 + p[3]]) == kTwoByteText) {
      copy(std::integral_constant<std::size_t, 4>());  // two at once, as between spaces
      p += 4;
      text_end = p;
      single_steps += 2;
      continue;
    }
    if (step & kText) {
      if (step & kAsciiText && end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        if ((word & 0x8080808080808080u) == 0) break;  // ASCII, which the steps take faster
      }
      copy(std::integral_constant<std::size_t, 2>());
      p += step & kLength;
      text_end = p;
    } else if (step == kSpaceStep && p == text_end) {
      *(out + (p - from)) = ' ';
      ++p;  // one space after text: it stays, if text follows
    } else {
      break;
    }
    ++single_steps;
  }
  if (end - p == 1 && single_[*p] == CharClass::kOrdinary) {  // the last byte
    *(out + (p - from)) = static_cast<char>(*p);
    text_end = p + 1;
  }
  return text_end;
}

TextEncoding TextEncoding::Utf8() {
  TextEncoding e(Kind::kUtf8, "UTF-8");
  e.table_ = AsciiTable();
  return e;
}

TextEncoding TextEncoding::SingleByte(std::string name, const std::array<CharClass, 256>& table) {
  TextEncoding e(Kind::kSingleByte, std::move(name));
  e.table_ = table;
  e.ascii_compatible_ = false;
  return e;
}

TextEncoding TextEncoding::MultiByte(std::string name, std::shared_ptr<const CharDecoder> decoder,
                                     bool ascii_compatible) {
  TextEncoding e(Kind::kMultiByte, std::move(name));
  e.decoder_ = std::move(decoder);
  e.ascii_compatible_ = ascii_compatible;
  if (ascii_compatible) e.table_ = AsciiTable();
  return e;
}

}  // namespace qv
