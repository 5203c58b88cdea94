// Doubles of the core services the recognition steps read: the engine globals (encoding
// mode), the engine parameters and the aligned allocator over the counting one.
#include <stdint.h>
#include <string.h>

#include "engineparam.h"
#include "globaldata.h"
#include "memcorewrapper.h"
#include "recognition_doubles.h"

// Static storage starts at zero, so the encoding mode is 0 until a test sets it.
ocr_engine_globals ocr_globals;
namespace recognition_double {
int32_t keisen_height_max = 0;
int compress_same_cand = 1;
int use_online_lexicon = 0;
}  // namespace recognition_double

int32_t get_engine_param_KeisenHeightMax() { return recognition_double::keisen_height_max; }
int get_engine_param_CompressSameCand() { return recognition_double::compress_same_cand; }
// The variable is read at each call, so a test can switch the lexicon on or off between two
// readings.
int get_engine_param_UseOnlineLexicon() { return recognition_double::use_online_lexicon; }
int get_engine_param_OnlineLexiconApplyWordFreq() { return 0; }
int32_t get_engine_param_OnlineLexiconLngSubsToRun() { return 0; }
int32_t get_engine_param_CenparmiClassifierType() { return 0; }
int get_engine_param_DeskewByANKS() { return 0; }
int get_engine_param_DeslantByANKS() { return 0; }

// Serves 16-byte alignment only and gives null for any other. The 24 extra bytes hold the saved
// raw address, 8 bytes, and at most 15 of padding.
void* ocr_mem_aligned_malloc(size_t size, size_t alignment, const char* source, int line) {
    if (alignment != 16) return nullptr;
    auto* raw = static_cast<uint8_t*>(ocr_mem_malloc(size + 24, source, line));
    if (!raw) return nullptr;
    // Leaves at least 8 bytes before the block: a raw address ending in 0x00 gives 0x10, one
    // ending in 0x09 gives 0x20, 23 bytes on.
    uint8_t* aligned = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 8 + 15) & ~uintptr_t(15));
    memcpy(aligned - 8, &raw, sizeof raw);
    return aligned;
}
void* ocr_mem_aligned_calloc(size_t count, size_t size, size_t alignment, const char* source, int line) {
    void* p = ocr_mem_aligned_malloc(count * size, alignment, source, line);
    if (p) memset(p, 0, count * size);
    return p;
}
// Blocks from the aligned calls have to come back here: the allocator knows only the raw address
// saved in front of them.
void ocr_mem_aligned_free(void* block, const char* source, int line) {
    if (!block) return;
    void* raw;
    memcpy(&raw, static_cast<uint8_t*>(block) - 8, sizeof raw);
    ocr_mem_free(raw, source, line);
}
