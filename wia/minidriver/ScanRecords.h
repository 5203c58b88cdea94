// The records of the scan operations: one read buffer per side, and the descriptions of
// the root and scan items that the property tables take their values from.
#pragma once

#include "win32/types.h"

namespace wiadrv {

struct SCAN_SIDE_BUFFER {
    // Front: bytes read since the last SCAN. Back: bytes stored while the front is read,
    // then the bytes handed out.
    LONG count;
    LONG bitsPerPixel;  // 1 line art, 24 colour, 8 otherwise
    LONG bytesPerLine;
    // Bytes per line times lines; for the back, once its page is handed out, the bytes
    // stored in the mapping.
    LONG imageSize;
    LONG pixelsPerLine;
    LONG bufferSize;  // front: the row's minimum buffer; back: image size plus that
    BYTE* buffer;     // front: task memory; back: the view of the back-image mapping
    LONG blockSize;   // front: whole lines within the buffer; back: the buffer size
    BYTE* cursor;
    HANDLE mapping;  // back only
};

constexpr int kFirmwareVersionChars = 25;

struct SCANNER_ROOT_INFO {
    LONG BedWidth;  // thousandths of an inch
    LONG BedHeight;
    LONG OpticalXResolution;
    LONG OpticalYResolution;
    LONG MaxScanTime;  // milliseconds
    LONG SheetFeedWidth;
    LONG SheetFeedHeight;
    LONG DocumentHandlingCapabilities;
    LONG DocumentHandlingStatus;
    LONG MaxPages;
    LONG SheetFeederRegistration;
    LONG HorizontalBedRegistration;
    LONG VerticalBedRegistration;
    WCHAR FirmwareVersion[kFirmwareVersionChars];
};

struct SCANNER_RANGE {
    LONG Min;
    LONG Max;
    LONG Nom;
    LONG Inc;
};

struct SCANNER_TOP_INFO {
    LONG bUseResolutionList;
    SCANNER_RANGE Contrast;
    SCANNER_RANGE Brightness;
    SCANNER_RANGE Threshold;
    SCANNER_RANGE XResolution;
    SCANNER_RANGE YResolution;
    LONG MinimumBufferSize;
    LONG MaxLampWarmUpTime;
};

constexpr LONG kMaxScanTime = 180000;

}  // namespace wiadrv
