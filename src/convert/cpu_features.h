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

// QV_HAVE_WIDE_SHUFFLE: the shuffle kernel is also compiled to classify with AVX2, to be
// chosen at run time; QV_WIDE_SHUFFLE_TARGET marks its functions. Not with MinGW's GCC, which
// keeps the Windows stack at 16-byte alignment and so may spill 32-byte registers misaligned.
#if defined(QV_HAVE_SHUFFLE) && !(defined(__MINGW32__) && !defined(__clang__))
#define QV_HAVE_WIDE_SHUFFLE 1
#if defined(__GNUC__)
#define QV_WIDE_SHUFFLE_TARGET __attribute__((target("avx2,bmi,popcnt")))
#else
#define QV_WIDE_SHUFFLE_TARGET
#endif
#endif

namespace qv {

// Returns whether the processor running this has SSSE3 and POPCNT (false where the build
// has no kernel that uses them).
bool CpuHasShuffles();

// Returns whether the processor running this, and the system, can use AVX2 as well, with
// BMI1 (false where the build has no kernel that uses them).
bool CpuHasWideShuffles();

}  // namespace qv
