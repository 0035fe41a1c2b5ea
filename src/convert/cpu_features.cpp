#include "convert/cpu_features.h"

#if defined(QV_HAVE_SSSE3) && defined(_MSC_VER) && !defined(__GNUC__)
#include <immintrin.h>
#include <intrin.h>
#elif defined(QV_HAVE_AVX512)
#include <cpuid.h>
#endif

#include <cstdint>

namespace qv {

bool CpuHasSsse3() {
#if defined(QV_HAVE_SSSE3) && defined(__GNUC__)
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#elif defined(QV_HAVE_SSSE3)
  int info[4];
  __cpuid(info, 1);
  const int ecx = info[2];
  return (ecx >> 9 & 1) != 0 && (ecx >> 23 & 1) != 0;  // SSSE3, POPCNT
#else
  return false;
#endif
}

bool CpuHasAvx2() {
#if defined(QV_HAVE_AVX2) && defined(__GNUC__)
  // The compiler's check includes the system's saving of the AVX registers.
  return CpuHasSsse3() && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi");
#elif defined(QV_HAVE_AVX2)
  int info[4];
  __cpuid(info, 1);
  const bool os_saves_avx = (info[2] >> 27 & 1) != 0 && (info[2] >> 28 & 1) != 0 &&
                            (_xgetbv(0) & 6) == 6;  // OSXSAVE and AVX; XMM and YMM state
  if (!os_saves_avx || !CpuHasSsse3()) return false;
  __cpuidex(info, 7, 0);
  return (info[1] >> 5 & 1) != 0 && (info[1] >> 3 & 1) != 0;  // AVX2, BMI1
#else
  return false;
#endif
}

#ifdef QV_HAVE_AVX512
namespace {

// Returns the registers CPUID gives for `leaf` and `subleaf`: EAX, EBX, ECX, EDX.
void Cpuid(unsigned leaf, unsigned subleaf, unsigned (&r)[4]) {
#if defined(__GNUC__)
  __cpuid_count(leaf, subleaf, r[0], r[1], r[2], r[3]);
#else
  int info[4];
  __cpuidex(info, static_cast<int>(leaf), static_cast<int>(subleaf));
  for (int i = 0; i < 4; ++i) r[i] = static_cast<unsigned>(info[i]);
#endif
}

// Returns the state components the system saves (XCR0); the processor must have XGETBV.
std::uint64_t SavedState() {
#if defined(__GNUC__)
  unsigned low, high;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return std::uint64_t{high} << 32 | low;
#else
  return _xgetbv(0);
#endif
}

}  // namespace
#endif

bool CpuHasAvx512() {
#ifdef QV_HAVE_AVX512
  if (!CpuHasAvx2()) return false;
  unsigned r[4];
  Cpuid(1, 0, r);
  if ((r[2] >> 27 & 1) == 0) return false;  // OSXSAVE: XGETBV may be used
  // XMM, YMM, and the three parts of the AVX-512 state: the mask registers, the upper halves
  // of ZMM0-15 and ZMM16-31.
  constexpr std::uint64_t kZmmState = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
  if ((SavedState() & kZmmState) != kZmmState) return false;
  Cpuid(7, 0, r);
  return (r[1] >> 16 & 1) != 0 && (r[1] >> 30 & 1) != 0 &&
         (r[2] >> 6 & 1) != 0;  // AVX512F, AVX512BW; AVX512VBMI2
#else
  return false;
#endif
}

}  // namespace qv
