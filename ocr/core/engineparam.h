// The engine's named parameters: the strings the host set, parsed again at every read.
#pragma once

#include <stdint.h>

#define OCR_ENGINE_PARAM_COUNT 33
#define OCR_ENGINE_PARAM_LENGTH 10  // characters of a value, without the terminator

// Stores (1 to 10 characters) or clears (null or empty) the slot; 0 when stored, non-zero
// when cleared or the slot number is out of range. A longer value is ignored (0).
int engine_param_store(int slot, const char* value);
// true exactly for "true" in any case; the default for an empty text.
int engine_param_parse_bool(const char* text, int byDefault);
void reset_engine_params();
// The slot's text ("" when empty or out of range).
const char* engine_param_text(int slot);
// The slot of a name, or -1.
int engine_param_slot(const char* name);

#define OCR_ENGINE_PARAM_BOOL(name) int get_engine_param_##name();
#define OCR_ENGINE_PARAM_INT(name) int32_t get_engine_param_##name();
OCR_ENGINE_PARAM_BOOL(RecognizeHorzStrInVertStr)
OCR_ENGINE_PARAM_BOOL(RecoveryLangMiss)
OCR_ENGINE_PARAM_BOOL(DecideCandByVote)
OCR_ENGINE_PARAM_BOOL(CompressSameCand)
OCR_ENGINE_PARAM_INT(DivTouchDistanceTh)
OCR_ENGINE_PARAM_INT(CenparmiClassifierType)
OCR_ENGINE_PARAM_BOOL(UseOnlineLexicon)
OCR_ENGINE_PARAM_BOOL(OnlineLexiconApplyWordFreq)
OCR_ENGINE_PARAM_INT(OnlineLexiconLngSubsToRun)
OCR_ENGINE_PARAM_BOOL(RecognizeDataAreaNoLimitCategory)
OCR_ENGINE_PARAM_BOOL(UseCenparmiEngine)
OCR_ENGINE_PARAM_BOOL(RemoveJapaneseHalfSymbols)
double get_engine_param_SameCharSizeTh();
OCR_ENGINE_PARAM_BOOL(TextColorByTB)
OCR_ENGINE_PARAM_BOOL(UseContrastFreeWithNewTB)
OCR_ENGINE_PARAM_BOOL(NewTBEveryCells)
OCR_ENGINE_PARAM_INT(KeisenHeightMax)
OCR_ENGINE_PARAM_INT(SeparatorHeightMax)
OCR_ENGINE_PARAM_BOOL(UseLayoutStructure2OnSegmentColorRecognition)
OCR_ENGINE_PARAM_BOOL(ForceBinaryWhenUseLayoutStructure2OnSegmentColorRecognition)
OCR_ENGINE_PARAM_INT(BigCharTh)
OCR_ENGINE_PARAM_BOOL(RemoveBigCharOnLayoutStructure)
OCR_ENGINE_PARAM_BOOL(UseHandTypeCheck)
OCR_ENGINE_PARAM_BOOL(OutputHandText)
OCR_ENGINE_PARAM_BOOL(RecognizeHandText)
OCR_ENGINE_PARAM_BOOL(NewTBOnlyEnglish)
OCR_ENGINE_PARAM_BOOL(UseANKSEngine)
OCR_ENGINE_PARAM_BOOL(DeskewByANKS)
OCR_ENGINE_PARAM_BOOL(DeslantByANKS)
OCR_ENGINE_PARAM_BOOL(ForceRowExtractWhenTB)
OCR_ENGINE_PARAM_BOOL(RemoveOverlapTBs)
OCR_ENGINE_PARAM_BOOL(UseThread)
OCR_ENGINE_PARAM_INT(TblMaxLabel)
#undef OCR_ENGINE_PARAM_BOOL
#undef OCR_ENGINE_PARAM_INT
