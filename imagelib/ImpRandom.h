// The image library's process-wide pseudo-random generator (additive lagged Fibonacci
// over 31 words). No lock: callers on several threads serialise their calls.
#pragma once

#ifndef PICTKIT_API
#define PICTKIT_API __attribute__((visibility("default")))
#endif

// Restarts the sequence from seed.
PICTKIT_API void imp_srand(int seed);
// The next number, 0 to 0x7FFFFFFF. A process that never seeds gets the sequence of seed 1.
PICTKIT_API int imp_rand();
