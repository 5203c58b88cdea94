// The scan settings of a job as short texts, kept from one job to the next, the rules by
// which SET WINDOW and MODE SELECT data change them, and the JSON task built from them.
#pragma once

#include <cstddef>
#include <string>

#include "win32/types.h"

// Every field is a NUL-terminated ASCII text; its JSON name is the field's name.
struct JobSettings {
    char source[16];
    char pixelFormat[8];
    char automaticSize[16];
    char automaticDeskew[16];
    char overscan[32];
    char endOfPageDetection[16];
    char tabCropping[32];
    char cropMargin[16];
    char resolution[8];
    char offsetWidth[16];
    char offsetHeight[16];
    char width[16];
    char height[16];
    char paperWidth[16];
    char paperLength[16];
    char compression[8];
    char jpegQuality[4];
    char highSpeedMode[4];
    char dropoutColor[32];
    char jpgSubSampling[8];
    char prePickControl[8];
    char bgColor[16];
    char deviceSpecification[16];
    char overlap[16];
    char length[16];
    char iOMFLength[16];
    char response[32];
    char paperProtection[32];
    char soundJam[32];
    char sheetCounts[8];
    char synchronousEjection[32];
    char synchronousNextFeed[32];
    char imageTransferMethod[16];
    char imageCacheMode[16];
    char verticalLine[16];
    char blankPageSkip[32];
    char thumbnailQuality[4];
};

// The defaults: A4 (in 1/1200 inch), 200 dpi grey JPEG, and so on.
void InitJobSettings(JobSettings& settings);

// SET WINDOW: `cdb` is the command block (byte 8 is read), `data` the window data of
// `length` bytes (8-byte header, then the first descriptor). Bytes past `length` read as 0.
void ApplySetWindow(JobSettings& settings, const BYTE* cdb, const BYTE* data, DWORD length);
// MODE SELECT: a 4-byte header and one mode page. Bytes past `length` read as 0.
void ApplyModeSelect(JobSettings& settings, const BYTE* data, DWORD length);

// The task as compact JSON text, members of every object in ascending name order.
std::string BuildTaskJson(const JobSettings& settings);
