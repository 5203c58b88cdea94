/*
 * Holds parameter values as short texts in a fixed table and turns them into numbers or flags when
 * a getter runs. zuvo_ocr_set_engine_param maps a name to a slot and stores the text; the getters
 * generated at the end read the same table by slot number and supply their own default for an
 * empty one. There is no lock and no cached result, so a change shows at the next read.
 */
#include "engineparam.h"

#include <strings.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "O9ipocrcore.h"
#include "profiler.h"
#include "win32/pointers.h"

namespace {

struct ocr_param_slot {
    char text[OCR_ENGINE_PARAM_LENGTH + 1];
};

ocr_param_slot slots[OCR_ENGINE_PARAM_COUNT];

// A name's position is its slot number, and the getters below repeat those numbers, so an
// insertion or reordering must be made in both places, along with OCR_ENGINE_PARAM_COUNT when the
// count changes.
const char* const kNames[OCR_ENGINE_PARAM_COUNT] = {
    "RecognizeHorzStrInVertStr", "RecoveryLangMiss", "DecideCandByVote", "CompressSameCand",
    "DivTouchDistanceTh", "CenparmiClassifierType", "UseOnlineLexicon", "OnlineLexiconApplyWordFreq",
    "OnlineLexiconLngSubsToRun", "RecognizeDataAreaNoLimitCategory", "UseCenparmiEngine",
    "RemoveJapaneseHalfSymbols", "SameCharSizeTh", "TextColorByTB", "UseContrastFreeWithNewTB", "NewTBEveryCells",
    "KeisenHeightMax", "SeparatorHeightMax", "UseLayoutStructure2OnSegmentColorRecognition",
    "ForceBinaryWhenUseLayoutStructure2OnSegmentColorRecognition", "BigCharTh", "RemoveBigCharOnLayoutStructure",
    "UseHandTypeCheck", "OutputHandText", "RecognizeHandText", "NewTBOnlyEnglish", "UseANKSEngine",
    "DeskewByANKS", "DeslantByANKS", "ForceRowExtractWhenTB", "RemoveOverlapTBs", "UseThread", "TblMaxLabel"};

const char kEnableProfile[] = "EnableProfile";

int read_bool(int slot, int byDefault) { return engine_param_parse_bool(slots[slot].text, byDefault); }

// As atoi reads, with values beyond 32 bits held at the nearest bound.
int32_t read_int(int slot, int32_t byDefault) {
    // The default covers an empty slot only: text that doesn't start with a number, such as "abc",
    // reads as 0. The ten characters "9999999999" exceed 32 bits and give INT32_MAX.
    if (!slots[slot].text[0]) return byDefault;
    long long v = std::strtoll(slots[slot].text, nullptr, 10);
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// The maximal length makes the check run up to the string's terminator.
bool readable(const char* s) { return !IsBadStringPtrA(s, ~static_cast<UINT_PTR>(0)); }

}  // namespace

int engine_param_store(int slot, const char* value) {
    if (slot < 0 || slot >= OCR_ENGINE_PARAM_COUNT) return 1;
    if (!value || !*value) {
        slots[slot].text[0] = 0;
        return 1;
    }
    // Looks at 11 characters at most, enough to tell a value that is too long; such a value leaves
    // the slot's earlier text in place.
    size_t n = strnlen(value, OCR_ENGINE_PARAM_LENGTH + 1);
    if (n > OCR_ENGINE_PARAM_LENGTH) return 0;
    std::memcpy(slots[slot].text, value, n);
    slots[slot].text[n] = 0;
    return 0;
}

int engine_param_parse_bool(const char* text, int byDefault) {
    if (!text || !*text) return byDefault ? 1 : 0;
    // Other texts, "1" and "yes" included, are false even where the default is true.
    return strcasecmp(text, "true") == 0 ? 1 : 0;
}

void reset_engine_params() { std::memset(slots, 0, sizeof slots); }

const char* engine_param_text(int slot) { return slot >= 0 && slot < OCR_ENGINE_PARAM_COUNT ? slots[slot].text : ""; }

int engine_param_slot(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < OCR_ENGINE_PARAM_COUNT; ++i)
        if (std::strcmp(name, kNames[i]) == 0) return i;
    return -1;
}

OCRCORE_EXPORT int WINAPI zuvo_ocr_set_engine_param(const char* name, const char* value) {
    if (!name || !readable(name)) return 1;
    // A null value passes, since it is a way to clear a slot; for EnableProfile it hands 0 to
    // ocr_profile_enable.
    if (value && !readable(value)) return 1;
    // EnableProfile sits between slots 12 and 13 in the order of comparison; no slot name
    // equals it, so looking it up first decides alike.
    if (std::strcmp(name, kEnableProfile) == 0) {
        ocr_profile_enable(engine_param_parse_bool(value, 0));
        return 0;
    }
    int slot = engine_param_slot(name);
    if (slot < 0) return 1;
    return engine_param_store(slot, value);
}

OCRCORE_EXPORT int WINAPI zuvo_ocr_debug_getlangout(int32_t) { return 0; }
OCRCORE_EXPORT int WINAPI zuvo_ocr_debug_gettime(int32_t) { return 0; }
OCRCORE_EXPORT int WINAPI zuvo_ocr_debug_set(int32_t) { return 0; }

#define BOOL_PARAM(slot, name, byDefault) \
    int get_engine_param_##name() { return read_bool(slot, byDefault); }
#define INT_PARAM(slot, name, byDefault) \
    int32_t get_engine_param_##name() { return read_int(slot, byDefault); }
// Slot 12 is written out by hand in this list because it is read as a floating-point number, for
// which there is no macro.
BOOL_PARAM(0, RecognizeHorzStrInVertStr, 0)
BOOL_PARAM(1, RecoveryLangMiss, 0)
BOOL_PARAM(2, DecideCandByVote, 0)
BOOL_PARAM(3, CompressSameCand, 1)
INT_PARAM(4, DivTouchDistanceTh, 1000)
INT_PARAM(5, CenparmiClassifierType, 1)
BOOL_PARAM(6, UseOnlineLexicon, 0)
BOOL_PARAM(7, OnlineLexiconApplyWordFreq, 1)
INT_PARAM(8, OnlineLexiconLngSubsToRun, -1)
BOOL_PARAM(9, RecognizeDataAreaNoLimitCategory, 0)
BOOL_PARAM(10, UseCenparmiEngine, 1)
BOOL_PARAM(11, RemoveJapaneseHalfSymbols, 0)
double get_engine_param_SameCharSizeTh() { return slots[12].text[0] ? std::atof(slots[12].text) : 0.3; }
BOOL_PARAM(13, TextColorByTB, 0)
BOOL_PARAM(14, UseContrastFreeWithNewTB, 1)
BOOL_PARAM(15, NewTBEveryCells, 1)
INT_PARAM(16, KeisenHeightMax, 0)
INT_PARAM(17, SeparatorHeightMax, 0)
BOOL_PARAM(18, UseLayoutStructure2OnSegmentColorRecognition, 0)
BOOL_PARAM(19, ForceBinaryWhenUseLayoutStructure2OnSegmentColorRecognition, 0)
INT_PARAM(20, BigCharTh, 0)
BOOL_PARAM(21, RemoveBigCharOnLayoutStructure, 0)
BOOL_PARAM(22, UseHandTypeCheck, 0)
BOOL_PARAM(23, OutputHandText, 0)
BOOL_PARAM(24, RecognizeHandText, 1)
BOOL_PARAM(25, NewTBOnlyEnglish, 0)
BOOL_PARAM(26, UseANKSEngine, 0)
BOOL_PARAM(27, DeskewByANKS, 0)
BOOL_PARAM(28, DeslantByANKS, 0)
BOOL_PARAM(29, ForceRowExtractWhenTB, 0)
BOOL_PARAM(30, RemoveOverlapTBs, 1)
BOOL_PARAM(31, UseThread, 0)
INT_PARAM(32, TblMaxLabel, 0)
