// Opens the code of one instruction set's step kernel. Its file defines QV_STEPS_ISA, the name
// of its namespace (qv::flatten::QV_STEPS_ISA), and QV_STEPS_TARGETS, its instructions (such
// as QV_AVX2_TARGETS); includes its intrinsics' headers, then this, then the generic steps;
// and ends with flatten_isa_end.h. Every header that is not that kernel's own comes before
// the target region, lest an inline function of it be compiled for those instructions and be
// the copy the whole program links to.
#if !defined(QV_STEPS_ISA) || !defined(QV_STEPS_TARGETS)
#error "define QV_STEPS_ISA and QV_STEPS_TARGETS before including flatten_isa_begin.h"
#endif

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "encoding/text_encoding.h"
#include "flatten/cpu_features.h"
#include "flatten/flatten.h"
#include "flatten/flatten_step_tables.h"
#include "flatten/flatten_steps.h"

QV_TARGET_REGION(QV_STEPS_TARGETS)
