// What the processor this build targets is known to have, as macros.
#pragma once

// QV_HAVE_SSE2: SSE2 intrinsics may be used (every x86-64 has them).
#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#define QV_HAVE_SSE2 1
#endif
