#include "convert/cpu_features.h"

#if defined(QV_HAVE_SHUFFLE) && defined(_MSC_VER) && !defined(__GNUC__)
#include <intrin.h>
#endif

namespace qv {

bool CpuHasShuffles() {
#if defined(QV_HAVE_SHUFFLE) && defined(__GNUC__)
  return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
#elif defined(QV_HAVE_SHUFFLE)
  int info[4];
  __cpuid(info, 1);
  const int ecx = info[2];
  return (ecx >> 9 & 1) != 0 && (ecx >> 23 & 1) != 0;  // SSSE3, POPCNT
#else
  return false;
#endif
}

}  // namespace qv
