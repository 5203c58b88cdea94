// Conversions between the work lines of the second engine and the KEISEN records.
#include "makehyouresult.h"

#include <math.h>
#include <string.h>

#include "memcorewrapper.h"

// Translates ruled lines between WORKKEISEN and KEISEN: kinds go through two switches, and on the
// way out coordinates and thickness are scaled by k. Outgoing arrays are laid out by each line's
// index, incoming ones by position and without scaling. A side is allocated and filled before its
// pointer is handed over, and if the second side fails the first is released, so the caller gets
// both results or neither.
int32_t makehyouresult_keisen_kind(int32_t workKind) {
    switch (workKind) {
        case WORKKEISEN_DOTTED: return 1;
        case WORKKEISEN_CELL_CLASS3: return 2;
        case WORKKEISEN_OLD5: return 3;
        case WORKKEISEN_OLD6: return 8;
        case WORKKEISEN_OLD7: return 9;
        case WORKKEISEN_OLD8: return 10;
        default: return 0;  // solid, the transitional class 4, pseudo lines and anything else
    }
}

// Undoes makehyouresult_keisen_kind for the kinds listed there. The others do not survive a round
// trip: 100 goes out as 0 and comes back as WORKKEISEN_SOLID.
int32_t makehyouresult_work_kind(int32_t keisenKind) {
    switch (keisenKind) {
        case 1: return WORKKEISEN_DOTTED;
        case 2: return WORKKEISEN_CELL_CLASS3;
        case 3: return WORKKEISEN_OLD5;
        case 8: return WORKKEISEN_OLD6;
        case 9: return WORKKEISEN_OLD7;
        case 10: return WORKKEISEN_OLD8;
        default: return WORKKEISEN_SOLID;
    }
}

// Adding k / 2 puts the result in the middle of the k page pixels one working pixel covers: c =
// 10, k = 3 gives 31 out of 30 to 32. Above 32767 the 16 bits read as negative, so readers must go
// through uint16_t.
int16_t makehyouresult_scale_coord(int32_t c, int32_t k) {
    return static_cast<int16_t>(static_cast<uint32_t>(k * c + k / 2));
}

// The product is formed in 64 bits so that a large thickness cannot overflow. For t = 3, k = 4 the
// result is 10; with k = 1 it is t itself.
float makehyouresult_scale_thickness(int32_t t, int32_t k) {
    return static_cast<float>(static_cast<int64_t>(k) * t - k / 2);
}

KEISEN makehyouresult_work_line_to_keisen(const WORKKEISEN& line, int32_t k) {
    KEISEN out;
    out.x1 = makehyouresult_scale_coord(line.x1, k);
    out.y1 = makehyouresult_scale_coord(line.y1, k);
    out.x2 = makehyouresult_scale_coord(line.x2, k);
    out.y2 = makehyouresult_scale_coord(line.y2, k);
    out.kind = makehyouresult_keisen_kind(line.kind);
    out.thickness = makehyouresult_scale_thickness(line.thickness, k);
    return out;
}

namespace {

// Entries of one side: the largest index + 1 (0 when no line is delivered).
int64_t delivered_entries(int count, const WORKKEISEN* lines) {
    // Starting at -1 makes a null list, an empty one and one of merged lines all come out as 0.
    int64_t largest = -1;
    for (int i = 0; lines && i < count; ++i)
        if (lines[i].index > largest) largest = lines[i].index;
    return largest + 1;
}

// The array of one side, or null for no entries; false when memory ran out.
bool convert_side(int count, const WORKKEISEN* lines, int k, int* outCount, KEISEN** out) {
    *outCount = 0;
    *out = nullptr;
    const int64_t entries = delivered_entries(count, lines);
    if (entries == 0) return true;
    // Indexes 0 and 2 need three entries, and the zero fill is what entry 1 keeps. If two lines
    // share an index, the later one wins.
    KEISEN* array = static_cast<KEISEN*>(ocr_mem_calloc(static_cast<size_t>(entries), sizeof(KEISEN), OCR_MEM_HERE));
    if (!array) return false;
    for (int i = 0; i < count; ++i)
        if (lines[i].index >= 0) array[lines[i].index] = makehyouresult_work_line_to_keisen(lines[i], k);
    *outCount = static_cast<int>(entries);
    *out = array;
    return true;
}

}  // namespace

int makehyouresult_work_to_keisen(int* outHCount, KEISEN** outH, int* outVCount, KEISEN** outV, int hCount,
                                  const WORKKEISEN* h, int vCount, const WORKKEISEN* v, int k) {
    *outHCount = *outVCount = 0;
    *outH = *outV = nullptr;
    if (hCount <= 0 && vCount <= 0) return 0;
    if (!convert_side(hCount, h, k, outHCount, outH)) return 1;
    // The first side is already in the caller's hands at this point, so it has to be taken back
    // here.
    if (!convert_side(vCount, v, k, outVCount, outV)) {
        makehyouresult_free_keisen(*outH);
        *outH = nullptr;
        *outHCount = 0;
        return 1;
    }
    return 0;
}

// The longer extent decides the direction, and a tie counts as vertical. From (10, 20) to (110,
// 23), 3 < 100 makes it horizontal at y = (20 + 23 + 1) >> 1 = 22.
WORKKEISEN makehyouresult_keisen_line_to_work(const KEISEN& line, int32_t index) {
    WORKKEISEN out;
    memset(&out, 0, sizeof out);
    if ((line.y2 - line.y1) < (line.x2 - line.x1)) {
        out.x1 = static_cast<uint16_t>(line.x1);
        out.x2 = static_cast<uint16_t>(line.x2);
        out.y1 = out.y2 = static_cast<uint16_t>((line.y1 + line.y2 + 1) >> 1);
    } else {
        out.x1 = out.x2 = static_cast<uint16_t>((line.x1 + line.x2 + 1) >> 1);
        out.y1 = static_cast<uint16_t>(line.y1);
        out.y2 = static_cast<uint16_t>(line.y2);
    }
    // Rounded, at least 1; a thickness no integer holds (NaN, huge) is taken at its bound.
    const double rounded = floor(static_cast<double>(line.thickness) + 0.5);
    // Written as a negation because NaN fails every comparison and must not reach the integer
    // cast.
    if (!(rounded >= 1.0))
        out.thickness = 1;
    else if (rounded > 2147483647.0)
        out.thickness = 2147483647;
    else
        out.thickness = static_cast<int32_t>(rounded);
    out.kind = out.kind2 = makehyouresult_work_kind(line.kind);
    out.index = index;
    return out;
}

namespace {

bool lines_to_work(int count, const KEISEN* lines, int* outCount, WORKKEISEN** out) {
    *outCount = 0;
    *out = nullptr;
    if (!lines || count <= 0) return true;
    WORKKEISEN* array =
        static_cast<WORKKEISEN*>(ocr_mem_calloc(static_cast<size_t>(count), sizeof(WORKKEISEN), OCR_MEM_HERE));
    if (!array) return false;
    for (int i = 0; i < count; ++i) array[i] = makehyouresult_keisen_line_to_work(lines[i], i);
    *outCount = count;
    *out = array;
    return true;
}

}  // namespace

int makehyouresult_keisen_to_work(int firstCount, const KEISEN* first, int secondCount, const KEISEN* second,
                                  int* outFirstCount, WORKKEISEN** outFirst, int* outSecondCount,
                                  WORKKEISEN** outSecond) {
    *outSecondCount = 0;
    *outSecond = nullptr;
    // The second side's outputs are cleared beforehand because a failure here returns before
    // lines_to_work could reset them.
    if (!lines_to_work(firstCount, first, outFirstCount, outFirst)) return 1;
    if (!lines_to_work(secondCount, second, outSecondCount, outSecond)) {
        ocr_mem_free(*outFirst, OCR_MEM_HERE);
        *outFirst = nullptr;
        *outFirstCount = 0;
        return 1;
    }
    return 0;
}

void makehyouresult_free_keisen(KEISEN* lines) {
    if (lines) ocr_mem_free(lines, OCR_MEM_HERE);
}
