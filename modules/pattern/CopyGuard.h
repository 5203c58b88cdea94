// Detectors of copy-guard background pattern (thin horizontal and vertical lines, fine
// dots, each kept only where the pattern is dense) and the component helpers they share.
// Images are 8-bit with bytes per line = width; 255 marks a pixel without pattern.
#pragma once

#include <cstdint>
#include <list>
#include <string>

#include "FilterSettings.h"
#include "ImageRecord.h"

struct CopyComponent {
    int32_t label;
    int32_t left, top, right, bottom;  // inclusive, page coordinates
};

// Labels rows top..bottom of the 1-bit record's rectangle: `labels` gets a 16-bit label image
// of width x (bottom - top + 1) (run-time heap), `list` one entry per component in label
// order. 0, -1 (memory), -2 (unusable record).
int LabelingRunlen_01u(const ImageRecord* bits, ImageRecord* labels, std::list<CopyComponent>* list);
// Sets to 255 every component of non-255 pixels whose box has right - left < size and
// bottom - top < size. 0, -1, -2.
int EraseCopyDot_08u(ImageRecord* image, int size);
// Block minimum into a new image of ceil(w / block) x ceil(h / block); -1, -2.
int ShrinkMinImage_08u(const ImageRecord* image, ImageRecord* reduced, int block);
int ExpandImage_08u(const ImageRecord* reduced, ImageRecord* image, int block);
// (2a+1) x (2a+1) maximum / minimum into `dst` (same size), border replicated. -2 for a
// source that is not 8-bit, -3 when the interior is empty, -1 memory.
int Dilate_08u(const ImageRecord* src, ImageRecord* dst, int a);
int Erode_08u(const ImageRecord* src, ImageRecord* dst, int a);
// Opening of the 15-pixel blocks holding pattern, expanded back into `area` (like `pattern`).
int GetAreaCopy(const ImageRecord* pattern, ImageRecord* area);
// Marks (128) the darker pixels of thin lines below threshold m; the output is filled first.
void V7kThinLineH(const ImageRecord* grey, ImageRecord* out, int m);
void V7kThinLineV(const ImageRecord* grey, ImageRecord* out, int m);

// Detectors over the grey page into `out` (allocated like it). `log` may be null.
int V7kGetCopyLineH(const ImageRecord* grey, ImageRecord* out, int m, FilterModule* log);
int V7kGetCopyLineV(const ImageRecord* grey, ImageRecord* out, int m, FilterModule* log);
int V7kGetCopyDot(const ImageRecord* grey, ImageRecord* out, int l, int dotSize, FilterModule* log);

// The background-pattern remover's whole call. -2 for null records, a depth other than 8
// and 24, or an unusable source (nothing allocated); the destination is written only on
// success. `iniPath` empty: the thresholds keep their defaults.
int TintCleanRun(const ImageRecord* source, ImageRecord* destination, const std::string& iniPath, FilterModule* log);
