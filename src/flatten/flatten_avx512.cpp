// The step kernel for processors with AVX-512 (F, BW and VBMI2), BMI1 and POPCNT: a whole
// step of 64 bytes to a register.
#include "flatten/flatten_kernels.h"

#ifdef QV_HAVE_AVX512
#include <emmintrin.h>
#include <immintrin.h>

#define QV_STEPS_ISA avx512
#define QV_STEPS_TARGETS QV_AVX512_TARGETS
#include "flatten/flatten_isa_begin.h"

#include "flatten/flatten_steps_generic.h"

namespace qv::flatten::avx512 {
namespace {

// The result of a byte compare: a bit per byte, in a mask register. The logic between two
// of them stays there, and one used as a register of bytes becomes FF where its bit is set,
// so that the generic code needs no move from one kind of register to the other for most
// of its flags.
struct Flags {
  __mmask64 bits;
  QV_ALWAYS_INLINE operator __m512i() const { return _mm512_movm_epi8(bits); }
};

// The wrapper for AVX-512, as flatten_steps_generic.h describes it; its compares give Flags.
struct Avx512 {
  using V = __m512i;
  using Bits = std::uint64_t;
  static constexpr int kWidth = 64;

  static QV_ALWAYS_INLINE V Load(const unsigned char* p) { return _mm512_loadu_si512(p); }
  static QV_ALWAYS_INLINE void Store(char* o, V v) { _mm512_storeu_si512(o, v); }
  static QV_ALWAYS_INLINE V Splat(char c) { return _mm512_set1_epi8(c); }
  static QV_ALWAYS_INLINE V Zero() { return _mm512_setzero_si512(); }
  static QV_ALWAYS_INLINE Flags Eq(V a, V b) { return {_mm512_cmpeq_epi8_mask(a, b)}; }
  static QV_ALWAYS_INLINE Flags Gt(V a, V b) { return {_mm512_cmpgt_epi8_mask(a, b)}; }
  static QV_ALWAYS_INLINE V And(V a, V b) { return _mm512_and_si512(a, b); }
  static QV_ALWAYS_INLINE V Or(V a, V b) { return _mm512_or_si512(a, b); }
  // Bitwise ~a & b, 0x0C by the truth tables of a (F0) and b (CC). Some of GCC's intrinsics
  // start from an undefined register, which its -Wuninitialized takes for a fault.
  static QV_ALWAYS_INLINE V AndNot(V a, V b) { return _mm512_ternarylogic_epi64(a, b, b, 0x0C); }
  static QV_ALWAYS_INLINE Flags And(Flags a, Flags b) { return {a.bits & b.bits}; }
  static QV_ALWAYS_INLINE Flags Or(Flags a, Flags b) { return {a.bits | b.bits}; }
  static QV_ALWAYS_INLINE Flags AndNot(Flags a, Flags b) { return {~a.bits & b.bits}; }
  // Flags and a register of bytes: the bytes where the flags are set, or where they are not.
  static QV_ALWAYS_INLINE V And(Flags a, V b) { return _mm512_maskz_mov_epi8(a.bits, b); }
  static QV_ALWAYS_INLINE V And(V a, Flags b) { return _mm512_maskz_mov_epi8(b.bits, a); }
  static QV_ALWAYS_INLINE V AndNot(Flags a, V b) { return _mm512_maskz_mov_epi8(~a.bits, b); }
  static QV_ALWAYS_INLINE V Sub(V a, V b) { return _mm512_sub_epi8(a, b); }
  static QV_ALWAYS_INLINE V Xor(V a, V b) { return _mm512_xor_si512(a, b); }
  static QV_ALWAYS_INLINE V MaxU(V a, V b) { return _mm512_max_epu8(a, b); }
  static QV_ALWAYS_INLINE Bits Mask(V v) { return _mm512_movepi8_mask(v); }
  static QV_ALWAYS_INLINE Bits Mask(Flags f) { return f.bits; }
  // The table in all four lanes: a shuffle looks up within each lane.
  static QV_ALWAYS_INLINE V Table(const std::array<std::uint8_t, 16>& t) {
    return _mm512_maskz_broadcast_i32x4(0xFFFF,
                                        _mm_load_si128(reinterpret_cast<const __m128i*>(t.data())));
  }
  static QV_ALWAYS_INLINE V Lookup(V table, V index) { return _mm512_shuffle_epi8(table, index); }
  static QV_ALWAYS_INLINE V HighNibbles(V v) {
    return _mm512_and_si512(_mm512_srli_epi16(v, 4), _mm512_set1_epi8(0x0F));
  }

  // One byte compress in the register gathers the kept bytes; its form that stores to
  // memory is much slower on some processors.
  static QV_ALWAYS_INLINE char* Pack(V v, Bits keep, char* o) {
    _mm512_storeu_si512(o, _mm512_maskz_compress_epi8(keep, v));
    return o + std::popcount(keep);
  }
};

// The steps, compiled for these instructions.
constexpr const StepFunctions* kSteps = &kStepFunctions<Avx512>;

}  // namespace
}  // namespace qv::flatten::avx512
#include "flatten/flatten_isa_end.h"
#endif

namespace qv {

constinit const KernelEntry kAvx512Kernel{FlattenKernel::kAvx512, "avx512",
#ifdef QV_HAVE_AVX512
                                          kCpuSsse3 | kCpuAvx2 | kCpuAvx512, FeedSteps,
                                          flatten::avx512::kSteps};
#else
                                          kCpuNotBuilt, nullptr, nullptr};
#endif

}  // namespace qv
