// The step kernel for processors with AVX2, BMI1 and POPCNT: 32 bytes to a register.
#include "flatten/flatten_kernels.h"

#ifdef QV_HAVE_AVX2
#include <emmintrin.h>
#include <immintrin.h>

#define QV_STEPS_ISA avx2
#define QV_STEPS_TARGETS QV_AVX2_TARGETS
#include "flatten/flatten_isa_begin.h"

#include "flatten/flatten_gather_x86.h"
#include "flatten/flatten_steps_generic.h"

namespace qv::flatten::avx2 {
namespace {

// The wrapper for AVX2, as flatten_steps_generic.h describes it.
struct Avx2 {
  using V = __m256i;
  using Bits = std::uint32_t;
  static constexpr int kWidth = 32;

  static QV_ALWAYS_INLINE V Load(const unsigned char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }
  static QV_ALWAYS_INLINE void Store(char* o, V v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), v);
  }
  static QV_ALWAYS_INLINE V Splat(char c) { return _mm256_set1_epi8(c); }
  static QV_ALWAYS_INLINE V Zero() { return _mm256_setzero_si256(); }
  static QV_ALWAYS_INLINE V Eq(V a, V b) { return _mm256_cmpeq_epi8(a, b); }
  static QV_ALWAYS_INLINE V Gt(V a, V b) { return _mm256_cmpgt_epi8(a, b); }
  static QV_ALWAYS_INLINE V And(V a, V b) { return _mm256_and_si256(a, b); }
  static QV_ALWAYS_INLINE V Or(V a, V b) { return _mm256_or_si256(a, b); }
  static QV_ALWAYS_INLINE V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }
  static QV_ALWAYS_INLINE V Sub(V a, V b) { return _mm256_sub_epi8(a, b); }
  static QV_ALWAYS_INLINE V Xor(V a, V b) { return _mm256_xor_si256(a, b); }
  static QV_ALWAYS_INLINE V MaxU(V a, V b) { return _mm256_max_epu8(a, b); }
  static QV_ALWAYS_INLINE Bits Mask(V v) { return static_cast<Bits>(_mm256_movemask_epi8(v)); }
  // The table in both lanes: a shuffle looks up within each lane.
  static QV_ALWAYS_INLINE V Table(const std::array<std::uint8_t, 16>& t) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(t.data())));
  }
  static QV_ALWAYS_INLINE V Lookup(V table, V index) { return _mm256_shuffle_epi8(table, index); }
  static QV_ALWAYS_INLINE V HighNibbles(V v) {
    return _mm256_and_si256(_mm256_srli_epi16(v, 4), _mm256_set1_epi8(0x0F));
  }

  // One shuffle gathers the kept bytes within each half of 16 of each lane.
  static QV_ALWAYS_INLINE char* Pack(V v, Bits keep, char* o) {
    const __m256i gather = _mm256_inserti128_si256(
        _mm256_castsi128_si256(GatherIndices(keep & 0xFFFF)), GatherIndices(keep >> 16), 1);
    const __m256i packed = _mm256_shuffle_epi8(v, gather);
    o = StoreHalves(_mm256_castsi256_si128(packed), keep & 0xFFFF, o);
    return StoreHalves(_mm256_extracti128_si256(packed, 1), keep >> 16, o);
  }
};

// The steps, compiled for these instructions.
constexpr const StepFunctions* kSteps = &kStepFunctions<Avx2>;

}  // namespace
}  // namespace qv::flatten::avx2
#include "flatten/flatten_isa_end.h"
#endif

namespace qv {

constinit const KernelEntry kAvx2Kernel{FlattenKernel::kAvx2, "avx2",
#ifdef QV_HAVE_AVX2
                                        kCpuSsse3 | kCpuAvx2, FeedSteps, flatten::avx2::kSteps};
#else
                                        kCpuNotBuilt, nullptr, nullptr};
#endif

}  // namespace qv
