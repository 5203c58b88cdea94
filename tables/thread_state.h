// Declares a variable that each thread has its own copy of, defined in one source of the
// engines and read by the others and by the test programs.
//
// The general-dynamic model is the one the engines' position-independent code uses anyway;
// naming it keeps programs built as executables (the tests) on it too. Under the null
// check of the undefined-behaviour sanitizer, GCC otherwise tests the variable's address
// by the flags of an `add x@gottpoff(%rip)` that the linker rewrites into a `lea` (no
// flags) when it links the variable into the executable: the check then reads the flags of
// the comparison before it and reports a null address that is not there.
#pragma once

#define TABLE_THREAD_STATE extern thread_local __attribute__((tls_model("global-dynamic")))
