#include "flatten/cpu_features.h"

#if defined(QV_HAVE_SSSE3) && defined(_MSC_VER) && !defined(__GNUC__)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace qv {
namespace {

// Returns whether the processor running this has SSSE3 and POPCNT (false where the build
// has no kernel that uses them).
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

// Returns whether the processor running this, and the system, can use AVX2 as well, with
// BMI1 (false where the build has no kernel that uses them).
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

// Returns whether the processor running this has AVX-512 F, BW and VBMI2 as well, and the
// system saves the AVX-512 registers (false where the build has no kernel that uses them).
bool CpuHasAvx512() {
#if defined(QV_HAVE_AVX512) && defined(__GNUC__)
  // The compiler's check includes the system's saving of the AVX-512 registers.
  return CpuHasAvx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi2");
#elif defined(QV_HAVE_AVX512)
  if (!CpuHasAvx2()) return false;  // which has found OSXSAVE, so XGETBV may be used
  // XMM, YMM, and the three parts of the AVX-512 state: the mask registers, the upper halves
  // of ZMM0-15 and ZMM16-31.
  constexpr unsigned long long kZmmState = 0x02 | 0x04 | 0x20 | 0x40 | 0x80;
  if ((_xgetbv(0) & kZmmState) != kZmmState) return false;
  int info[4];
  __cpuidex(info, 7, 0);
  return (info[1] >> 16 & 1) != 0 && (info[1] >> 30 & 1) != 0 &&
         (info[2] >> 6 & 1) != 0;  // AVX512F, AVX512BW; AVX512VBMI2
#else
  return false;
#endif
}

}  // namespace

unsigned CpuFeatures() {
  static const unsigned features = (CpuHasSsse3() ? kCpuSsse3 : 0u) |
                                   (CpuHasAvx2() ? kCpuAvx2 : 0u) |
                                   (CpuHasAvx512() ? kCpuAvx512 : 0u);
  return features;
}

}  // namespace qv
