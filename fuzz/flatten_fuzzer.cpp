// A libFuzzer target: the streaming kernel, fed in many ways, against the flattening
// rules written out plainly; and the kernels against those rules and each fast kernel
// against the scalar one on the same bytes read in a code page, one of several chosen by
// the input. Any difference in the result
// or in a refusal aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "testing/flatten_comparison.h"
#include "testing/flatten_feed.h"

namespace {

// The code pages the fast kernels are held to the scalar one on: single-byte ones with
// white space and refused bytes above 0x7F, and the double-byte ones of the system's
// Chinese, Japanese and Korean locales.
const std::vector<qv::TextEncoding>& CodePages() {
  static const std::vector<qv::TextEncoding> pages = [] {
    std::vector<qv::TextEncoding> made;
    for (const char* name :
         {"CP1251", "KOI8-R", "ISO-8859-1", "SHIFT_JIS", "GB18030", "EUC-KR", "BIG5"})
      made.push_back(qv::TextEncoding::ForCharset(name));
    return made;
  }();
  return pages;
}

// Returns what differs between the plain rules, the scalar kernel and the others on `text`
// in `encoding`, fed whole, a byte at a time and cut at places drawn from the text; empty
// when all agree.
std::string CompareKernels(std::string_view text, const qv::TextEncoding& encoding) {
  const qv::testkit::FlattenOutcome rules = qv::testkit::FlattenByTheRules(text, encoding);
  std::seed_seq seed(text.begin(), text.end());
  std::minstd_rand random(seed);
  std::vector<std::size_t> every_byte, drawn;
  for (std::size_t i = 1; i < text.size(); ++i) every_byte.push_back(i);
  for (std::size_t at = 0; text.size() > 1 && drawn.size() < 6;)
    drawn.push_back(at = std::min(text.size(), at + 1 + random() % 80));
  for (const std::vector<std::size_t>& cuts : {std::vector<std::size_t>{}, every_byte, drawn}) {
    const qv::FeedOutcome want = qv::FeedCutAt(text, encoding, qv::FlattenKernel::kScalar, cuts);
    const std::string difference =
        qv::testkit::Difference(rules, qv::testkit::AsRulesOutcome(want));
    if (!difference.empty())
      return "Scalar and the plain rules differ in " + encoding.name() + " with " +
             std::to_string(cuts.size()) + " cuts: " + difference;
    for (qv::FlattenKernel kernel : qv::AllKernels()) {
      if (qv::FeedCutAt(text, encoding, kernel, cuts) == want) continue;
      return std::string(qv::KernelName(kernel)) + " and Scalar differ in " + encoding.name() +
             " with " + std::to_string(cuts.size()) + " cuts";
    }
  }
  return "";
}

}  // namespace

// Compares the kernel with the rules, and the kernels with one another, on one input;
// returns 0 when they agree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // One input in eight is also tried at the line limit, which costs 100 KB of empty lines.
  std::string difference = qv::testkit::CompareWithTheRules(text, size % 8 == 0);
  if (difference.empty()) {
    // The code page from the input's last byte, so that the fuzzer can steer it.
    const std::vector<qv::TextEncoding>& pages = CodePages();
    difference = CompareKernels(text, pages[size == 0 ? 0 : data[size - 1] % pages.size()]);
  }
  if (!difference.empty()) {
    std::fprintf(stderr, "the flattening differs: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
