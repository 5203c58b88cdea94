// The six exports. Settings, log and the image-log folders are set up here; recognition,
// registration and the dictionaries are not yet part of the library, so the exports that
// need them answer as for an empty dictionary.
#include <stdio.h>

#include "fpcore.h"

#define FIELDPICKER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

bool g_initialised = false;

// "img_" and the page number as two hex digits, below the log folder.
std::string page_folder(const LogContext* ctx) {
    char name[32];
    snprintf(name, sizeof name, "img_%02X\\", fp_page_number(ctx ? ctx->page : 0));
    return fp_log_folder() + name;
}

void page_setup(const LogContext* ctx, const char* tag, uint32_t mask) {
    char line[96];
    snprintf(line, sizeof line, "INF - %s [PageNo = %08X]", tag, static_cast<unsigned>(fp_page_number(ctx->page)));
    WriteLog(line, mask, ctx);
    const std::string folder = page_folder(ctx);
    SetImageLogFolder(fp_log_folder().c_str(), folder.c_str(), 0, 0, ctx);
}

}  // namespace

FIELDPICKER_EXPORT int32_t V7kTagExt_Initialize(LogContext* context, const char* dictionaryFolder) {
    (void)dictionaryFolder;
    if (!context) return 54;
    InitLogLock();
    InitLog(context->log_mask);
    WriteLog("in  - V7kTagExt_Initialize", 4, context);
    LoadSettings();
    SetImageLogFolder(fp_log_folder().c_str(), nullptr, 0, 1, context);
    WriteLog("INF - V7kTagExt_Initialize::SetImageLogFolder success", 4, context);
    g_initialised = true;
    WriteLog("INF - V7kTagExt_Initialize successful End[No both dic]", 4, context);
    return 1;
}

FIELDPICKER_EXPORT int32_t V7kTagExt_GetTag(ImageRecord* page, int32_t* judge, double* certainty, TagInfo* tag,
                                            LogContext* context, int32_t mode, int32_t sensitivity) {
    (void)page, (void)judge, (void)certainty, (void)tag, (void)mode, (void)sensitivity;
    if (fp_logging_on()) WriteLog("in  - V7kTagExt_GetTag  [FieldPicker.dll Start FormRecognition]", 4, context);
    if (!g_initialised || !context) {
        WriteLog("ERR - V7kTagExt_GetTag Engine was not initialized", 1, context);
        return -1;
    }
    page_setup(context, "V7kTagExt_GetTag", 0x200000FFu);
    return 8;
}

FIELDPICKER_EXPORT int32_t V7kTagExt_AddForm(ImageRecord* page, int32_t* reason, void* reserved, TagInfo* tag,
                                             LogContext* context) {
    (void)page, (void)reason, (void)reserved, (void)tag;
    if (!g_initialised || !context) return 54;
    page_setup(context, "V7kTagExt_AddForm", 0x1FFFFu);
    return 1;
}

FIELDPICKER_EXPORT int32_t V7kTagExt_DeleteDicItem(int32_t* formIndex, LogContext* context) {
    (void)formIndex, (void)context;
    return 36;
}

FIELDPICKER_EXPORT int32_t V7kTagExt_Finalize(LogContext* context) {
    (void)context;
    g_initialised = false;
    TermLog();
    return 0;
}

FIELDPICKER_EXPORT int32_t V7kTagExt_SetLanguage(int32_t unused, int32_t language) {
    (void)unused, (void)language;
    return g_initialised ? 0 : -1;
}
