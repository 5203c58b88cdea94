// Switch words that SC_Escape stores and the capability objects read. Process-wide; they
// hold their load values until the driver's escape changes them.
#pragma once

#include "win32/types.h"

namespace vq {

struct EscapeSwitches {
    // Function 0x4000 (bit 0 of the record's first byte): ICAP_COMPRESSION follows the
    // pixel type and bit depth, and ICAP_PIXELTYPE and ICAP_BITDEPTH rebuild it.
    BOOL bCompressionPixelDependent = TRUE;
    // Function 18: the auto-rotate switch (CAP_SUPPORTEDCAPS list).
    WORD wAutoRotate = 0;
    // Function 19's answer: whether the firmware offers the off mode (CAP_EXT_OFFMODE).
    DWORD dwOffModeAvailable = 0;
    // Function 21: 1 switches the paper-size check of the capabilities off.
    WORD wSizeCheckOff = 0;
    // Function 26: the custom-language switch (capability 0x811F).
    DWORD dwCustomLanguage = 1;
    // Function 0x4001: the duplex override (CAP_DUPLEX, CAP_DUPLEXENABLED).
    WORD wDuplexOverride = 0;
};

EscapeSwitches& EscapeSwitchState();
// Back to the load values (tests only).
void ResetEscapeSwitches();

}  // namespace vq
