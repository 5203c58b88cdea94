// Hatching eraser: removes a 45-degree dot pattern printed as shading from the 1-bit
// rendering of a colour page. The pattern method judges the pitch (4 or 8 pixels) from the
// page's brightness and erases the dots inside the hatched areas; without a pattern the
// general method whitens the small achromatic dots around large merged-dot structures.
//
// The steps are plain functions over ImageRecords so that tests and the benchmark can call
// them; the library itself exports only V7kShadeClean.
#pragma once
#include <cstdint>
#include <vector>

#include "ImageRecord.h"
#include "Labeling.h"

class FilterModule;

// Settings and log of one call; a null log writes no timing lines.
struct ShadeCleanContext {
    FilterModule* log = nullptr;
    int32_t threshSat = 100;  // "THRESH_SAT"
    int32_t threshBrt = 150;  // "THRESH_BRT"
};

// Pattern flags: value 2 (bit 1) pitch 4, value 4 (bit 2) pitch 8.
enum : int { AMI_PITCH4 = 2, AMI_PITCH8 = 4 };

// The whole call: checks, working copies, processing, copy back into `image`. An 8-bit
// source is processed as the 24-bit page of its grey.
int ShadeCleanRun(const ImageRecord* source, ImageRecord* image, const ShadeCleanContext& ctx);

// Processing of one page on B, the dword-row copy of the caller's image; *mode gets 0,
// 1 (copy B back) or 2 (copy Y back). Y starts empty: the general method makes it (the
// byte-row copy of the image) and the caller frees it.
int ShadeCleanProcess(const ImageRecord* source, ImageRecord* B, ImageRecord* Y, int* mode,
                      const ShadeCleanContext& ctx);

// E = 0 where P is darker than its 5 x 5 median by 15 or more, else 255.
int V7kGetEdge(const ImageRecord* P, ImageRecord* E);
// Pattern codes into J (zero-filled, P's size); sets `bit` in *flags when more than 150
// pixels got code 255. pitch 4 or 8.
int V7kJudgeAmikake_d45(const ImageRecord* P, const ImageRecord* E, ImageRecord* J, int pitch, int bit, int* flags);
// The hatched areas of J's pattern codes (diamonds of size n) as a new 6-times reduced map S
// (J's size divided by 6, rounded up): 16 inside an area, else 255. 0 or an error code.
int V7kGetAreaAmikake(const ImageRecord* J, int n, const ShadeCleanContext& ctx, ImageRecord* S);
// Erases the pattern's dots from B inside the areas of S: the 6-times reduced map (B's size
// divided by 6, rounded up, white) holding the diamonds of the pattern codes at one pitch,
// which the area search turns into the areas in place (S is freed when it fails). E holds
// the edge pixels as bits: 1-bit rows, 1 = edge, each row followed by eight zero bytes.
int V7kEraseAmikake_d45(const ImageRecord* E, ImageRecord* S, ImageRecord* B, const ShadeCleanContext& ctx);

// General method on the inverted byte-row copy Y (a set bit is white while it runs). P is
// the page's brightness, or null: then it is made from the source when an area needs it.
int RemoveAmiGeneral(const ImageRecord* source, const ImageRecord* P, ImageRecord* Y, const ShadeCleanContext& ctx);

// Size classes of the general method at d dpi.
bool IsSmallDot(const LabelBox& b);
bool IsLargeStructure(const LabelBox& b, int d);
// Half-open overlap of a small dot with a large box.
bool DotOverlapsLarge(const LabelBox& dot, const LabelBox& large);

// Small-dot list R and area list Q from the unpacked plane U (0 on black pixels; its
// outermost rows and columns become 255). 0, or -1.
int GetAmiArea(unsigned char* U, int width, int height, int d, std::vector<LabelBox>* R, std::vector<LabelBox>* Q);

// One timing line through the context's log (at log level 3 or more).
void ShadeTime(const ShadeCleanContext& ctx, const char* tag, const char* sourceFile, int line, const char* message);
