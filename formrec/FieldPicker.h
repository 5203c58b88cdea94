// Form recognition library FieldPicker: the records that cross its interface and the types
// of its six entry points, for hosts that load the library by name and bind them.
#pragma once

#include <stddef.h>
#include <stdint.h>

extern "C" {

// The tag of one form. The texts point into the library's memory and stay valid until the
// next registration, deletion or V7kTagExt_Finalize, on whichever thread it is made; a
// caller that keeps them copies them first. The exports may be called from several
// threads: recognitions run side by side, registrations and deletions one at a time.
struct TagInfo {
    int32_t form_id;         // index in the form dictionary; -1 for no known form
    char* uuid;              // 36 characters and NUL; V7kTagExt_AddForm writes 37 bytes into it
    int32_t color_id;        // -2 no form, -1 no keyword entry
    int32_t profile_no;      // -2 no form, -1 no keyword entry
    char16_t* profile_name;  // UTF-16
    char16_t* form_name;     // UTF-16
    int32_t thumb;           // 1 when the keyword entry has the flag 1
};

// Passed with every call.
struct LogContext {
    uint32_t log_mask;   // read by V7kTagExt_Initialize only
    uint32_t page;       // page handle; the page number is (page >> 8) % 256
    uint32_t thread_id;  // printed second on every log line
};
static_assert(sizeof(LogContext) == 12, "LogContext is 12 bytes");
static_assert(offsetof(LogContext, page) == 4 && offsetof(LogContext, thread_id) == 8, "LogContext offsets");

// The page image handed over by the host.
struct ImageRecord {
    uint8_t* data;
    int32_t bits_per_pixel;  // 1, 8 or 24
    int32_t reserved;
    int32_t width;
    int32_t height;
    int32_t bytes_per_line;
    int32_t image_size;
    int32_t x_resolution;  // dpi
    int32_t y_resolution;
    int32_t left, top, right, bottom;
};

typedef int32_t (*V7kTagExt_Initialize_t)(LogContext* context, const char* dictionaryFolder);
typedef int32_t (*V7kTagExt_GetTag_t)(ImageRecord* page, int32_t* judge, double* certainty, TagInfo* tag,
                                      LogContext* context, int32_t mode, int32_t sensitivity);
typedef int32_t (*V7kTagExt_AddForm_t)(ImageRecord* page, int32_t* reason, void* reserved, TagInfo* tag,
                                       LogContext* context);
typedef int32_t (*V7kTagExt_DeleteDicItem_t)(int32_t* formIndex, LogContext* context);
typedef int32_t (*V7kTagExt_Finalize_t)(LogContext* context);
typedef int32_t (*V7kTagExt_SetLanguage_t)(int32_t unused, int32_t language);

}  // extern "C"
