// Closes the code of one instruction set's step kernel, opened by flatten_isa_begin.h.
QV_END_TARGET_REGION
#undef QV_STEPS_ISA
#undef QV_STEPS_TARGETS
