#include "flatten/flatten_step_tables.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace qv {
namespace {

// Step tables with the storage their `pair_text` points to.
struct OwnedStepTables {
  DoubleByteStepTables tables;
  std::vector<std::uint8_t> pair_text;
};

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

// Returns the step tables of `tables`, with the storage of their pair table; null where a
// byte below 0x80 is not the ASCII character.
std::shared_ptr<const OwnedStepTables> MakeStepTables(const DoubleByteTables& tables) {
  const std::array<CharClass, 256>& single = tables.single();
  const std::array<CharClass, 256> ascii = AsciiTable();
  for (int b = 0; b < 0x80; ++b)
    if (single[b] != ascii[b]) return nullptr;
  auto owned = std::make_shared<OwnedStepTables>();
  DoubleByteStepTables& t = owned->tables;
  std::vector<std::uint8_t>& pair_text_bytes = owned->pair_text;
  pair_text_bytes.assign(128 * 256, 0);
  // The lead bytes by the second bytes that make ordinary characters after them.
  std::map<Seconds, std::vector<int>> leads_by_seconds;
  for (int lead = 0x80; lead < 0x100; ++lead) {
    if (single[lead] == CharClass::kOrdinary) AddByte(t.singles, lead);
    if (single[lead] != CharClass::kIncomplete) continue;
    AddByte(t.leads, lead);
    Seconds seconds{};
    for (int second = 0; second < 256; ++second) {
      // A second byte the steps see as white space or a break is left to the decoder.
      if (second <= ' ' || tables.ClassOfPair(lead, second) != CharClass::kOrdinary) continue;
      pair_text_bytes[(lead - 0x80) * 256 + second] = 1;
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
    const std::vector<SecondRun> runs = RunsAfter(lead, pair_text_bytes, t.common_seconds);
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
  t.pair_text = pair_text_bytes.data();
  return owned;
}

}  // namespace

std::shared_ptr<const DoubleByteStepTables> StepTablesOf(const TextEncoding& encoding) {
  const std::shared_ptr<const CharDecoder>& decoder = encoding.shared_decoder();
  const auto* tables = dynamic_cast<const DoubleByteTables*>(decoder.get());
  if (tables == nullptr) return nullptr;
  // Built once for each decoder while it lives: a conversion, and each test, makes a
  // flattener of its own, and the tables take a while to build.
  struct Built {
    std::weak_ptr<const CharDecoder> decoder;
    std::shared_ptr<const OwnedStepTables> owned;
  };
  static std::mutex mutex;
  static std::vector<Built> built;
  const std::lock_guard<std::mutex> lock(mutex);
  std::erase_if(built, [](const Built& b) { return b.decoder.expired(); });
  auto it = std::find_if(built.begin(), built.end(),
                         [&](const Built& b) { return b.decoder.lock() == decoder; });
  if (it == built.end()) it = built.insert(built.end(), {decoder, MakeStepTables(*tables)});
  if (it->owned == nullptr) return nullptr;
  return {it->owned, &it->owned->tables};
}

}  // namespace qv
