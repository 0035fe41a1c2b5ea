// What the processor this build targets is known to have, as macros, and what the one it
// runs on has, asked at run time.
#pragma once

// QV_HAVE_SSE2: SSE2 intrinsics may be used (every x86-64 has them).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QV_HAVE_SSE2 1
#endif

// QV_HAVE_SSSE3: the step kernel built on SSSE3 byte shuffles and POPCNT is compiled in, to
// be chosen at run time; QV_SSSE3_TARGETS names those instructions for a target region.
#if defined(QV_HAVE_SSE2) && (defined(__GNUC__) || defined(_MSC_VER))
#define QV_HAVE_SSSE3 1
#define QV_SSSE3_TARGETS "ssse3,popcnt"
#endif

// QV_HAVE_AVX2: the step kernel is also compiled to classify with AVX2, to be chosen at run
// time; QV_AVX2_TARGETS names its instructions. QV_NO_AVX2 leaves it out: the build sets it
// for MinGW's GCC when its assembler cannot make every aligned vector move an unaligned one
// (that GCC keeps the Windows stack at 16-byte alignment, yet may spill 32-byte registers
// with aligned moves).
#if defined(QV_HAVE_SSSE3) && !defined(QV_NO_AVX2)
#define QV_HAVE_AVX2 1
#define QV_AVX2_TARGETS "avx2,bmi,popcnt"
#endif

// QV_HAVE_AVX512: the step kernel is also compiled to take a whole step in one AVX-512
// register (F and BW, and VBMI2 for its byte compress), to be chosen at run time;
// QV_AVX512_TARGETS names its instructions. Left out with the AVX2 one, or by QV_NO_AVX512.
#if defined(QV_HAVE_AVX2) && !defined(QV_NO_AVX512)
#define QV_HAVE_AVX512 1
#define QV_AVX512_TARGETS "avx512f,avx512bw,avx512vbmi2,avx2,bmi,popcnt"
#endif

// QV_TARGET_REGION(targets) ... QV_END_TARGET_REGION: the functions defined between the two
// may use the instructions of `targets`, a string such as QV_AVX2_TARGETS. Include every
// header before the region: an inline function of a header first seen inside it would be
// compiled for those instructions and could be the copy the whole program links to.
#define QV_PRAGMA_TEXT(x) #x
#if defined(__clang__)
#define QV_TARGET_REGION(targets) \
  _Pragma(                        \
      QV_PRAGMA_TEXT(clang attribute push(__attribute__((target(targets))), apply_to = function)))
#define QV_END_TARGET_REGION _Pragma("clang attribute pop")
#elif defined(__GNUC__)
#define QV_TARGET_REGION(targets) \
  _Pragma("GCC push_options") _Pragma(QV_PRAGMA_TEXT(GCC target(targets)))
#define QV_END_TARGET_REGION _Pragma("GCC pop_options")
#else
#define QV_TARGET_REGION(targets)
#define QV_END_TARGET_REGION
#endif

// QV_ALWAYS_INLINE: a small helper that must go into its caller whole (a call per step of a
// kernel would cost more than the step).
#if defined(__GNUC__)
#define QV_ALWAYS_INLINE __attribute__((always_inline)) inline
#elif defined(_MSC_VER)
#define QV_ALWAYS_INLINE __forceinline
#else
#define QV_ALWAYS_INLINE inline
#endif

// QV_NEVER_INLINE: a function kept out of its callers, so that its registers do not crowd
// theirs.
#if defined(__GNUC__)
#define QV_NEVER_INLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define QV_NEVER_INLINE __declspec(noinline)
#else
#define QV_NEVER_INLINE
#endif

namespace qv {

// The sets of instructions a kernel may need, as bits of a CpuFeatures value. Each set is
// asked with the system's saving of its registers.
enum CpuFeature : unsigned {
  kCpuSsse3 = 1u << 0,   // SSSE3 and POPCNT
  kCpuAvx2 = 1u << 1,    // AVX2 and BMI1, the system saving the YMM registers
  kCpuAvx512 = 1u << 2,  // AVX-512 F, BW and VBMI2, the system saving the AVX-512 registers
  // No processor has it: what a kernel that this build leaves out needs.
  kCpuNotBuilt = 1u << 31,
};

// Returns the CpuFeature bits of the processor running this and of its system, among those
// this build has kernels for; asked once, on the first call.
unsigned CpuFeatures();

}  // namespace qv
