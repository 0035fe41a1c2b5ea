// A libFuzzer target: the streaming kernel, fed in many ways, against the flattening
// rules written out plainly. Any difference in the result or in a refusal aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "testing/flatten_comparison.h"

// Compares the kernel with the rules on one input; returns 0 when they agree.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // One input in eight is also tried at the line limit, which costs 100 KB of empty lines.
  const std::string difference =
      qv::testing::CompareWithTheRules({reinterpret_cast<const char*>(data), size}, size % 8 == 0);
  if (!difference.empty()) {
    std::fprintf(stderr, "the kernel and the rules differ: %s\n", difference.c_str());
    std::abort();
  }
  return 0;
}
