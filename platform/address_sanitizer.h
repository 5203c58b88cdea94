// Whether the translation unit is built with AddressSanitizer, by GCC's or Clang's own sign:
// code that keeps freed blocks for reuse gives them back at once then, so that a use after
// free is still reported.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define PLAT_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PLAT_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef PLAT_ADDRESS_SANITIZER
#define PLAT_ADDRESS_SANITIZER 0
#endif
