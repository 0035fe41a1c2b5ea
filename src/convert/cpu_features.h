// What the processor this build targets is known to have, as macros, and what the one it
// runs on has, asked at run time.
#pragma once

// QV_HAVE_SSE2: SSE2 intrinsics may be used (every x86-64 has them).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QV_HAVE_SSE2 1
#endif

// QV_HAVE_SHUFFLE: the kernel built on SSSE3 byte shuffles and POPCNT is compiled in, to be
// chosen at run time; QV_SHUFFLE_TARGET marks the functions that may use those instructions.
#if defined(QV_HAVE_SSE2) && (defined(__GNUC__) || defined(_MSC_VER))
#define QV_HAVE_SHUFFLE 1
#if defined(__GNUC__)
#define QV_SHUFFLE_TARGET __attribute__((target("ssse3,popcnt")))
#else
#define QV_SHUFFLE_TARGET
#endif
#endif

namespace qv {

// Returns whether the processor running this has SSSE3 and POPCNT (false where the build
// has no kernel that uses them).
bool CpuHasShuffles();

}  // namespace qv
