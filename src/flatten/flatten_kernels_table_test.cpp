// The kernel table: which kernel is fastest, the kernels' names, which run here, and the
// AVX-512 steps where the processor has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "encoding/text_encoding.h"
#include "flatten/flatten.h"
#include "flatten/flatten_kernels.h"
#include "flatten/flatten_steps.h"
#include "testing/flatten_feed.h"

namespace qv {
namespace {

// Every build for x86-64 with GCC or clang, the Windows one too, runs the AVX-512 kernel on
// a processor that has AVX-512 F, BW and VBMI2 besides what the AVX2 one needs, with the
// system saving the AVX-512 registers (the compiler's check asks the system too), the AVX2
// kernel where it has AVX2 and BMI1, and the SSSE3 one where it has SSSE3 and POPCNT only.
#if defined(__GNUC__) && defined(__x86_64__)
TEST(FlattenKernels, FastestIsTheWidestTheProcessorHas) {
  const bool ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  const bool avx2 = ssse3 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
  EXPECT_EQ(FastestKernel(), avx512  ? FlattenKernel::kAvx512
                             : avx2  ? FlattenKernel::kAvx2
                             : ssse3 ? FlattenKernel::kSsse3
                                     : FlattenKernel::kSse2);
}
#endif

// The table names each of the six kernels once, and a name gives its kernel back, spelt
// exactly so.
TEST(FlattenKernels, EachKernelHasOneName) {
  const struct {
    FlattenKernel kernel;
    const char* name;
  } cases[] = {
      {FlattenKernel::kScalar, "scalar"}, {FlattenKernel::kWords, "words"},
      {FlattenKernel::kSse2, "sse2"},     {FlattenKernel::kSsse3, "ssse3"},
      {FlattenKernel::kAvx2, "avx2"},     {FlattenKernel::kAvx512, "avx512"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(KernelName(c.kernel), c.name);
    EXPECT_EQ(KernelNamed(c.name), c.kernel) << c.name;
  }
  for (const char* name : {"", "Scalar", "AVX2", "avx", "avx2 ", "sse4"})
    EXPECT_EQ(KernelNamed(name), std::nullopt) << name;
}

// The kernels that run here are listed fastest first, the fastest is the first of them,
// scalar and words run everywhere, and a Flattener asked for one that does not run here
// flattens as the fastest does.
TEST(FlattenKernels, KernelsHereFastestFirst) {
#if defined(__GNUC__) && defined(__x86_64__)
  const bool ssse3 = __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
  const bool avx2 = ssse3 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
  const bool avx512 = avx2 && __builtin_cpu_supports("avx512f") &&
                      __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi2");
  const bool sse2 = true;
#else
  const bool ssse3 = KernelRunsHere(FlattenKernel::kSsse3);
  const bool avx2 = KernelRunsHere(FlattenKernel::kAvx2);
  const bool avx512 = KernelRunsHere(FlattenKernel::kAvx512);
  const bool sse2 = KernelRunsHere(FlattenKernel::kSse2);
#endif
  const struct {
    FlattenKernel kernel;
    bool runs;
  } fastest_first[] = {
      {FlattenKernel::kAvx512, avx512}, {FlattenKernel::kAvx2, avx2},
      {FlattenKernel::kSsse3, ssse3},   {FlattenKernel::kSse2, sse2},
      {FlattenKernel::kWords, true},    {FlattenKernel::kScalar, true},
  };
  std::vector<FlattenKernel> want;
  for (const auto& c : fastest_first) {
    EXPECT_EQ(KernelRunsHere(c.kernel), c.runs) << KernelName(c.kernel);
    if (c.runs) want.push_back(c.kernel);
  }
  EXPECT_EQ(KernelsHere(), want);
  EXPECT_EQ(FastestKernel(), want.front());

  const std::string text = "a {\n\tb:  c;  \n}\n" + std::string(200, 'x') + "  \r\n  y";
  const std::string fastest = FlattenText(text, TextEncoding::Utf8(), FastestKernel());
  for (const auto& c : fastest_first) {
    if (c.runs) continue;
    EXPECT_EQ(FlattenText(text, TextEncoding::Utf8(), c.kernel), fastest) << KernelName(c.kernel);
  }
}

// Where the processor has AVX-512, its kernel is among those the tests above hold to the
// reference, and its steps, called directly, take text with spaces and breaks whole, as the
// reference flattens it; elsewhere the test says that kernel is not tested.
TEST(FlattenKernels, Avx512StepsRunWhereTheProcessorHasThem) {
  if (kAvx512Kernel.needs & kCpuNotBuilt) GTEST_SKIP() << "this build has no AVX-512 kernel";
  if (!RunsHere(kAvx512Kernel))
    GTEST_SKIP() << "this processor or system lacks AVX-512 F, BW or VBMI2, or the saving of "
                    "its registers: the AVX-512 kernel is not tested here";
  const std::vector<FlattenKernel> kernels = AllKernels();
  EXPECT_NE(std::find(kernels.begin(), kernels.end(), FlattenKernel::kAvx512), kernels.end());
  // Every kind of byte the common steps tell apart, in each place of a step, the line
  // state carried from step to step.
  std::string text = "body {\r\n  color:  red;\tmargin: 0 }  \n\n";
  while (text.size() < 6 * kStepSize) text += text;
  text += "end";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::string out(text.size(), '\0');
  const StepFunction steps = (*kAvx512Kernel.steps)[static_cast<std::size_t>(StepText::kUtf8)];
  const StepStop stop =
      steps(p, p + text.size(), out.data(), out.data(), 0, LineState{}, HighByteTable{});
  EXPECT_GE(stop.p - p, static_cast<std::ptrdiff_t>(text.size()) - kStepSize);
  const std::string want = FlattenText(text, TextEncoding::Utf8(), FlattenKernel::kScalar);
  out.resize(static_cast<std::size_t>(stop.o - out.data()));
  EXPECT_EQ(want.substr(0, out.size()), out);
}

}  // namespace
}  // namespace qv
