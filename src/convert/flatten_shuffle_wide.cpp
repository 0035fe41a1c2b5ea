// The shuffle kernel's steps for processors with AVX2, which classify 32 bytes at a time.
#include "convert/flatten_shuffle.h"

#ifdef QV_HAVE_WIDE_SHUFFLE
#define QV_STEPS_TARGET QV_WIDE_SHUFFLE_TARGET
#define QV_STEPS_WIDE 1
#define QV_STEPS_NAME WideShuffleSteps
#include "convert/flatten_steps.inc"
#endif
