// The shuffle kernel's steps for processors with SSSE3 and POPCNT.
#include "convert/flatten_shuffle.h"

#ifdef QV_HAVE_SHUFFLE
#define QV_STEPS_TARGET QV_SHUFFLE_TARGET
#define QV_STEPS_WIDE 0
#define QV_STEPS_NAME ShuffleSteps
#include "convert/flatten_steps.inc"
#endif
