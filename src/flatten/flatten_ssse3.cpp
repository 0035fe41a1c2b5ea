// The step kernel for processors with SSSE3 and POPCNT: 16 bytes to a register.
#include "flatten/flatten_kernels.h"

#ifdef QV_HAVE_SSSE3
#include <emmintrin.h>
#include <tmmintrin.h>

#define QV_STEPS_ISA ssse3
#define QV_STEPS_TARGETS QV_SSSE3_TARGETS
#include "flatten/flatten_isa_begin.h"

#include "flatten/flatten_gather_x86.h"
#include "flatten/flatten_steps_generic.h"

namespace qv::flatten::ssse3 {
namespace {

// The wrapper for SSSE3, as flatten_steps_generic.h describes it.
struct Ssse3 {
  using V = __m128i;
  using Bits = std::uint32_t;
  static constexpr int kWidth = 16;

  static QV_ALWAYS_INLINE V Load(const unsigned char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static QV_ALWAYS_INLINE void Store(char* o, V v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
  }
  static QV_ALWAYS_INLINE V Splat(char c) { return _mm_set1_epi8(c); }
  static QV_ALWAYS_INLINE V Zero() { return _mm_setzero_si128(); }
  static QV_ALWAYS_INLINE V Eq(V a, V b) { return _mm_cmpeq_epi8(a, b); }
  static QV_ALWAYS_INLINE V Gt(V a, V b) { return _mm_cmpgt_epi8(a, b); }
  static QV_ALWAYS_INLINE V And(V a, V b) { return _mm_and_si128(a, b); }
  static QV_ALWAYS_INLINE V Or(V a, V b) { return _mm_or_si128(a, b); }
  static QV_ALWAYS_INLINE V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }
  static QV_ALWAYS_INLINE V Sub(V a, V b) { return _mm_sub_epi8(a, b); }
  static QV_ALWAYS_INLINE V Xor(V a, V b) { return _mm_xor_si128(a, b); }
  static QV_ALWAYS_INLINE V MaxU(V a, V b) { return _mm_max_epu8(a, b); }
  static QV_ALWAYS_INLINE Bits Mask(V v) { return static_cast<Bits>(_mm_movemask_epi8(v)); }
  static QV_ALWAYS_INLINE V Table(const std::array<std::uint8_t, 16>& t) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(t.data()));
  }
  static QV_ALWAYS_INLINE V Lookup(V table, V index) { return _mm_shuffle_epi8(table, index); }
  static QV_ALWAYS_INLINE V HighNibbles(V v) {
    return _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
  }

  // One shuffle gathers the kept bytes within each half of 16.
  static QV_ALWAYS_INLINE char* Pack(V v, Bits keep, char* o) {
    keep &= 0xFFFF;
    return StoreHalves(_mm_shuffle_epi8(v, GatherIndices(keep)), keep, o);
  }
};

// The steps, compiled for these instructions.
constexpr const StepFunctions* kSteps = &kStepFunctions<Ssse3>;

}  // namespace
}  // namespace qv::flatten::ssse3
#include "flatten/flatten_isa_end.h"
#endif

namespace qv {

constinit const KernelEntry kSsse3Kernel{FlattenKernel::kSsse3, "ssse3",
#ifdef QV_HAVE_SSSE3
                                         kCpuSsse3, FeedSteps, flatten::ssse3::kSteps};
#else
                                         kCpuNotBuilt, nullptr, nullptr};
#endif

}  // namespace qv
