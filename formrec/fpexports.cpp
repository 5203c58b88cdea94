// The work of the six exports: the engine and the form dictionary held between
// V7kTagExt_Initialize and V7kTagExt_Finalize, the page conversion, the thresholds and the
// judges, and registration and deletion that keep both dictionary files in step.
#include <pthread.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <shared_mutex>

#include "fpcore.h"
#include "win32/files.h"
#include "win32/memory.h"
#include "win32/rpc.h"

namespace {

// Must stay the same text as the engine's default UUID, so that log lines and the returned tag
// name an unknown form alike.
const char* const kNoForm = "ffffffff-ffff-ffff-ffff-ffffffffffff";

// Host threads recognise pages while others register or delete forms: recognition reads
// the engine's entries and the form dictionary that those calls replace. Writers go
// first, so that a steady stream of recognitions cannot hold a registration off forever.
class LibraryLock {
public:
    LibraryLock() {
        pthread_rwlockattr_t a;
        pthread_rwlockattr_init(&a);
        // glibc gives waiting writers precedence only with the nonrecursive kind. The price is
        // that a thread already holding the shared lock must not ask for it again: with a writer
        // waiting in between, both would block for good.
        pthread_rwlockattr_setkind_np(&a, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock_, &a);
        pthread_rwlockattr_destroy(&a);
    }
    ~LibraryLock() { pthread_rwlock_destroy(&lock_); }
    // These four names are the ones std::unique_lock and std::shared_lock call, which lets the
    // exports use the standard guards.
    void lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    pthread_rwlock_t lock_;
};

LibraryLock& library_lock() {
    static LibraryLock m;
    return m;
}
// The add mode's raise of AddFormCertaintySlice happens under the shared lock.
std::mutex& slice_lock() {
    // A mutex of its own is needed because several recognitions hold the shared library lock at
    // once. fp_GetTag takes it inside the library lock, and it is held only for a few assignments.
    static std::mutex m;
    return m;
}

// A non-null g_engine is the sign that the library is initialized; the exports below test it
// before they work. Initialization, registration, deletion and finalization change this state
// under the exclusive lock.
CExtractEngine* g_engine = nullptr;
FormDictionary g_dictionary{};
std::string g_dictionary_path;

// Needs a live g_engine and a non-null context, so callers check both first.
void page_setup(const LogContext* ctx, const char* text, uint32_t mask) {
    const int n = fp_page_number(ctx->page);
    char line[96];
    snprintf(line, sizeof line, "INF - %s [PageNo = %08X]", text, static_cast<unsigned>(n));
    WriteLog(line, mask, ctx);
    char name[32];
    // The folder name carries the page number in hexadecimal with at least two digits: page 10
    // gives "img_0A\".
    snprintf(name, sizeof name, "img_%02X\\", n);
    const std::string base = g_engine->log_folder();
    SetImageLogFolder(base.c_str(), (base + name).c_str(), 0, 0, ctx);
}

// The last line of registration and deletion.
void final_line(const char* tag, int ec, const LogContext* ctx) {
    // A failure is written if bit 1 or bit 4 of the mask is on, a success only with bit 4. With
    // mask 1, ec 0 leaves no line and ec 34 does.
    const uint32_t mask = fp_log_mask();
    if ((ec != 0 && (mask & 1)) || (mask & 4)) WriteLogF(5, ctx, "out - %s ec=0x%08X", tag, static_cast<unsigned>(ec));
}

// Owns the converted page: the destructor unlocks and frees it on every way out of an export.
// Callers test header, not handle, because header is null both when the conversion failed and when
// the lock did.
struct LockedDib {
    HGLOBAL handle = nullptr;
    BITMAPINFOHEADER* header = nullptr;
    explicit LockedDib(HGLOBAL h) : handle(h) {
        if (h) header = static_cast<BITMAPINFOHEADER*>(GlobalLock(h));
    }
    ~LockedDib() {
        if (handle) {
            if (header) GlobalUnlock(handle);
            GlobalFree(handle);
        }
    }
};

// Entry i of the keyword dictionary is the tag of form i of the form dictionary: both list
// the same forms in the same order, or a recognised form would be reported with another
// form's name and profile.
bool dictionaries_in_step(const CExtractEngine& engine, const FormDictionary& forms) {
    // Equal counts are checked first, so that one index is valid in both tables. Two empty
    // dictionaries are in step even though the entry table is then null.
    if (engine.GetEntryCount() != forms.form_id_num) return false;
    const KeywordEntry* entries = engine.entries();
    for (int i = 0; i < forms.form_id_num; ++i)
        if (!entries || strncmp(entries[i].uuid, forms.form_id_info[i].uuid, sizeof entries[i].uuid) != 0)
            return false;
    return true;
}

bool file_exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Can be called repeatedly: the structure is reset after its tables are freed and the pointer is
// cleared, so a second call finds nothing to release. fp_Initialize relies on this at its start
// and on each failure.
void release_state() {
    FreeDictionary(&g_dictionary, nullptr);
    g_dictionary = FormDictionary{};
    delete g_engine;
    g_engine = nullptr;
}

}  // namespace

// Turns a top-down page of 1, 8 or 24 bits into one movable block: a BITMAPINFOHEADER followed by
// bottom-up 24-bit rows. Returns null for a page it cannot take or when memory runs out. The
// caller owns the handle; here LockedDib frees it.
HGLOBAL ConvertDIB(const ImageRecord* page) {
    if (!page || !page->data || page->width <= 0 || page->height <= 0) return nullptr;
    const int bits = page->bits_per_pixel;
    if (bits != 1 && bits != 8 && bits != 24) return nullptr;
    // The sizes are computed in 64 bits, so that the limit checks below see the real products and
    // not wrapped ones.
    const long long width = page->width, height = page->height, bpl = page->bytes_per_line;
    // A row is read whole, so it must hold every pixel of the width.
    if (bpl < (width * bits + 7) / 8 || bpl * height > INT32_MAX) return nullptr;
    // 1- and 8-bit pages go over as 24-bit rows: the extraction reads three bytes a pixel.
    const long long stride = bits == 24 ? (bpl + 3) / 4 * 4 : (width * 3 + 3) / 4 * 4;
    // Rows are padded to four bytes. A 1-bit page 10 pixels wide and 5 high needs 30 bytes a row,
    // rounded up to 32, so the block takes 40 + 32 * 5 = 200 bytes.
    const long long total = static_cast<long long>(sizeof(BITMAPINFOHEADER)) + stride * height;
    if (total > INT32_MAX) return nullptr;
    // Zeroing the block gives the padding bytes at the row ends a defined value.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<SIZE_T>(total));
    if (!h) return nullptr;
    uint8_t* p = static_cast<uint8_t*>(GlobalLock(h));
    if (!p) {
        GlobalFree(h);
        return nullptr;
    }
    BITMAPINFOHEADER* hd = reinterpret_cast<BITMAPINFOHEADER*>(p);
    hd->biSize = sizeof(BITMAPINFOHEADER);
    hd->biWidth = page->width;
    // A positive height declares the rows bottom-up, which is why the loop below writes them in
    // reverse order.
    hd->biHeight = page->height;
    hd->biPlanes = 1;
    hd->biBitCount = 24;
    hd->biCompression = BI_RGB;
    hd->biSizeImage = static_cast<DWORD>(stride * height);
    // Dots per inch to pixels per metre, one inch being 0.0254 m: 300 dpi gives 3000000 / 254 =
    // 11811. The product is formed in 64 bits, and the clamp keeps the result within a LONG.
    auto ppm = [](int dpi) {
        return static_cast<LONG>(std::clamp(static_cast<long long>(dpi) * 10000 / 254, -2147483647LL, 2147483647LL));
    };
    hd->biXPelsPerMeter = ppm(page->x_resolution);
    hd->biYPelsPerMeter = ppm(page->y_resolution);
    hd->biClrUsed = 0;
    hd->biClrImportant = 0;
    uint8_t* bitsOut = p + sizeof(BITMAPINFOHEADER);
    for (long long i = 0; i < height; ++i) {
        const uint8_t* src = page->data + i * bpl;
        // With a height of 3, source row 0 goes to output row 2 and source row 2 to output row 0.
        uint8_t* dst = bitsOut + (height - 1 - i) * stride;
        if (bits == 24) {
            memcpy(dst, src, static_cast<size_t>(bpl));
            // A DIB stores blue first, so the first and third byte of each pixel change places.
            for (long long x = 0; x < width; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);
        } else if (bits == 8) {
            for (long long x = 0; x < width; ++x) dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = src[x];
        } else {
            for (long long x = 0; x < width; ++x) {
                // The leftmost pixel is the highest bit of its byte: x = 9 reads byte 1, shifted
                // right by 6.
                const uint8_t v = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 0 : 255;  // 1 is black
                dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
            }
        }
    }
    // The handle is returned unlocked; LockedDib locks it again for as long as the page is in use.
    GlobalUnlock(h);
    return h;
}

// Derives the limits of one recognition from the settings and a sensitivity of 0 to 4. Mode 1 is
// scanning, every other mode is treated as adding.
Thresholds fp_thresholds(int mode, int s) {
    // By use, the columns are the factor for the match threshold, the thin line rate passed on
    // unchanged, and the factor for the OK limit. In both tables row 2 has 1.0 for the two
    // factors, so it takes the configured slices as they are.
    static const double scanTable[5][3] = {
        {0.1, 1.0, 0.5}, {0.5, 0.75, 0.75}, {1.0, 0.5, 1.0}, {2.0, 0.4, 2.0}, {3.0, 0.3, 3.0}};
    static const double addTable[5][3] = {
        {0.1, 0.5, 1.0}, {0.32, 0.5, 1.0}, {1.0, 0.5, 1.0}, {2.0, 0.5, 1.0}, {3.0, 0.5, 1.0}};
    // An unknown sensitivity becomes the middle row. This must happen before the tables are
    // indexed, and t.sensitivity then reports the row really used.
    if (s < 0 || s > 4) s = 2;
    FieldPickerSettings& st = fp_settings();
    const bool scan = mode == 1;
    double slice, okSlice;
    Thresholds t{};
    t.sensitivity = s;
    if (scan) {
        slice = st.form_certainty_slice;
        okSlice = st.form_certainty_ok_slice;
        t.long_limit = st.max_long_line;
    } else {
        std::lock_guard<std::mutex> g(slice_lock());
        // The add slice may not lie below the scan slice. The raise is written into the shared
        // settings and lasts: with 0.4 for scanning and 0.3 for adding, the add slice is 0.4 from
        // here on.
        if (st.form_certainty_slice > st.add_form_certainty_slice) st.add_form_certainty_slice = st.form_certainty_slice;
        slice = st.add_form_certainty_slice;
        okSlice = st.add_form_certainty_ok_slice;
        t.long_limit = st.add_max_long_line;
    }
    const double* row = scan ? scanTable[s] : addTable[s];
    // Scanning with a slice of 0.3, sensitivity 0 gives 0.1 * 0.3 = 0.03, while sensitivity 4
    // gives 0.9 and is capped at 0.5.
    t.vth = std::min(0.5, row[0] * slice);
    // The threshold must stay above zero: with a negative one, a page with certainty 0 would
    // already count as a match.
    if (t.vth <= 0) t.vth = 0.01;
    // The OK limit is capped at 0.8 but never lies below the match threshold. If factor times
    // slice gives 0.3 and vth is 0.5, the limit is 0.5.
    t.ok = std::max(t.vth, std::min(0.8, std::max(0.0, row[2] * okSlice)));
    t.thin_rate = row[1];
    // Upper end of the band of doubtful matches: vth 0.3 and a rate of 0.2 give 0.36. Add mode has
    // no such band, and fp_judge_result tests it only when scanning.
    t.band_top = scan ? std::min(0.9, t.vth * (1 + st.velq_slice_rate)) : 0.0;
    return t;
}

// Turns the best candidate into the judge value, the tag and the return code. The certainty must
// exceed t.vth for the form to be reported; otherwise the tag gets the engine's texts for an
// unknown form.
int fp_judge_result(int rec, const FormMatch& first, const Thresholds& t, bool scan, CExtractEngine* engine,
                    const FormDictionary* dictionary, int32_t* judge, TagInfo* tag, const LogContext* ctx) {
    const char* fn = "[V7kTagExt_GetTag]";
    const char* modeName = scan ? "TVIP_AP_RECONGMODE_SCANRECOG" : "TVIP_AP_RECONGMODE_ADDRECOG";
    const uint32_t mask = fp_log_mask();
    // Code 8 is carried on like 0 and still gets a judgement; any other code ends here with judge
    // 1 and leaves the tag alone.
    if (rec != 0 && rec != 8) {
        WriteLogF(1, ctx, "Err - %s FormRecognition Error ec=0x%08X", fn, static_cast<unsigned>(rec));
        *judge = 1;
        return rec;
    }
    const double c = first.certainty;
    // Scanning replaces whatever *judge held. With vth 0.30 and band_top 0.36, a certainty of 0.33
    // gives 22 and 0.40 gives 0. Exactly 0.30 gives 22 here but is no match below, so it ends as
    // 21. Add mode keeps the earlier value, which is needed further down.
    if (scan) *judge = t.vth <= c && c < t.band_top ? 22 : 0;
    if (mask & 0x40) {
        double add;
        {
            // A recognition in add mode may raise this value at the same moment, so it is copied
            // under the lock, which is released again before the log is written.
            std::lock_guard<std::mutex> g(slice_lock());
            add = fp_settings().add_form_certainty_slice;
        }
        WriteLogF(4, ctx,
                  "INF - %s certainty = %f, g_iniAddCertaintyVth = %f, dbVELQ_Certainly = %f, Check_certain[] = %d", fn,
                  c, add, t.band_top, *judge);
    }
    if (c > t.vth) {
        // Has to be set before GetTagInfo, which uses form_id to select the entry.
        tag->form_id = first.form_id;
        if (mask & 0x40)
            WriteLogF(4, ctx, "INF - %s:%s, form_info->form_id = %d, certainty = [%.5f > %.5f]", fn, modeName,
                      first.form_id, c, t.vth);
        // Used only for the log lines; a form id outside the dictionary makes them show -1 and a
        // count of 0.
        const FormInfo* f = dictionary && first.form_id >= 0 && first.form_id < dictionary->form_id_num
                                ? &dictionary->form_id_info[first.form_id]
                                : nullptr;
        // The entry of that index must be the form's own (same UUID): a tag of another form
        // is never handed out as this one's.
        char* const uuidBefore = tag->uuid;
        // GetTagInfo redirects tag->uuid to the engine's entry, so the caller's pointer was saved
        // first. The UUIDs are compared only if the call succeeded, since otherwise tag->uuid is
        // still the caller's own buffer.
        const bool own = engine->GetTagInfo(tag) == 0 && strncmp(tag->uuid, first.uuid, sizeof first.uuid) == 0;
        if (!own) {
            // The tag must not keep pointers to the other form's entry: the caller's UUID pointer
            // comes back, the names become null, and -1 marks the numbers, unlike the -2 of an
            // unknown form.
            tag->uuid = uuidBefore;
            tag->color_id = -1;
            tag->profile_no = -1;
            tag->profile_name = nullptr;
            tag->form_name = nullptr;
            tag->thumb = 0;
            WriteLogF(1, ctx,
                      "ERR - %s Result(2) : DocumentType=%4d UUID=%s (%.5f) form_id=%4d Color_id=%4d Profile_No=%4d "
                      "TrainCount=%d Certainty=%f Thumb=%d",
                      fn, f ? f->form_id : -1, first.uuid, c, first.form_id, -1, -1, f ? f->count : 0, c, 0);
            return 36;
        }
        WriteLogF(0x40, ctx,
                  "CSL - %s Result(2) : DocumentType=%4d UUID=%s (%.5f) form_id=%4d Color_id=%4d Profile_No=%4d "
                  "TrainCount=%d Certainty=%f Thumb=%d",
                  fn, f ? f->form_id : -1, tag->uuid, c, tag->form_id, tag->color_id, tag->profile_no,
                  f ? f->count : 0, c, tag->thumb);
        // Adding reports a known form as 12; scanning keeps the 0 or 22 chosen above. The return
        // value is 0 even if rec was 8.
        if (!scan) *judge = 12;
        return 0;
    }
    if (mask & 0x40) {
        WriteLogF(4, ctx, "INF - %s:%s, certainty = [%.5f < %.5f]", fn, modeName, c, t.vth);
        WriteLogF(0x40, ctx, "CSL - %s Result(2) : DocumentType=____ UUID=%s", fn, kNoForm);
    }
    // No form was certain enough. The texts are the engine's own buffers, so these pointers end
    // with the engine.
    tag->form_id = -1;
    tag->uuid = engine->default_uuid();
    tag->color_id = -2;
    tag->profile_no = -2;
    tag->profile_name = engine->default_profile_name();
    tag->form_name = engine->default_form_name();
    tag->thumb = 0;
    // Scanning overwrites the earlier 0 or 22 with 21. In add mode an 11 already in *judge is
    // kept, and any other value becomes 0.
    if (scan)
        *judge = 21;
    else if (*judge != 11)
        *judge = 0;
    // Only 0 or 8 can arrive here, so a caller can still see the 8 when nothing matched.
    return rec;
}

// Returns 0 if both dictionaries were found and the keyword file has entries, and 1 if the library
// is ready but one of these is missing. With any other code the engine is gone and the remaining
// exports refuse to work.
int32_t fp_Initialize(LogContext* context, const char* folder) {
    if (!context) return 54;
    std::unique_lock<LibraryLock> lock(library_lock());
    // Logging is set up before the first log line, and the settings are loaded only after that.
    InitLogLock();
    InitLog(context->log_mask);
    WriteLog("in  - V7kTagExt_Initialize", 4, context);
    LoadSettings();
    // Called again without V7kTagExt_Finalize: the earlier state goes first.
    release_state();
    // Every failure after this point leaves through here, so that no half-built state remains. The
    // code is passed by value, because release_state() destroys the engine it may have come from.
    auto fail = [&](int ec) {
        WriteLog("ERR - V7kTagExt_Initialize error End", 1, context);
        release_state();
        return ec;
    };
    // Both dictionary paths must fit in their 255 characters.
    if (!folder || strlen(folder) > 234) {
        WriteLog("ERR - V7kTagExt_Initialize dictionary folder is missing or too long", 1, context);
        return fail(130);
    }
    g_engine = new (std::nothrow) CExtractEngine();
    if (!g_engine) {
        WriteLog("ERR - V7kTagExt_Initialize CExtractEngine construction error", 1, context);
        return fail(55);
    }
    g_engine->SetDictionaryFolder(folder);
    // Loading makes a missing keyword file; a refused start takes that empty file back.
    const bool keywordFileFound = file_exists(g_engine->keyword_path());
    const int keywords = g_engine->initialize(context);
    // 1 only means that there are no entries yet, which is how a new folder starts.
    if (keywords != 0 && keywords != 1) {
        WriteLog("ERR - V7kTagExt_Initialize ExtractEngine::initialize error", 1, context);
        return fail(keywords);
    }
    WriteLog("INF - V7kTagExt_Initialize ExtractEngine::initialize success", 4, context);
    g_dictionary_path = g_engine->dictionary_folder() + "AP_Form.dic";
    // The forms are read into a local dictionary, so g_dictionary stays empty until the comparison
    // with the keyword entries has succeeded.
    FormDictionary fresh{};
    bool formsPresent = true;
    const int read = ReadDictionary(g_dictionary_path.c_str(), &fresh, context);
    if (read == 0) {
        WriteLog("INF - V7kTagExt_Initialize::ReadDictionary OK", 4, context);
    } else if (read == 130) {
        // 130 means that there is no form file to open. Work goes on with an empty dictionary,
        // which passes the comparison below only if the keyword file is empty too.
        formsPresent = false;
        if (CreateDictionary(&fresh, 1024, context) != 0) {
            WriteLog("ERR - V7kTagExt_Initialize::CreateDictionary[Cannot create AP_Form Dic]", 1, context);
            return fail(34);
        }
        WriteLog("INF - V7kTagExt_Initialize::CreateDictionary[No AP_Form Dic]", 4, context);
    } else {
        // A damaged dictionary is kept as it is: no registration may overwrite it.
        WriteLog("ERR - V7kTagExt_Initialize::CreateDictionary[Cannot create AP_Form Dic]", 1, context);
        return fail(read);
    }
    if (!dictionaries_in_step(*g_engine, fresh)) {
        // Neither file is changed: which one lost or gained forms is for the user to settle.
        const int forms = fresh.form_id_num, entries = g_engine->GetEntryCount();
        // The local dictionary is not yet known to release_state(), so it is freed here; the
        // counts for the log were taken before that.
        FreeDictionary(&fresh, context);
        WriteLogF(1, context,
                  "ERR - V7kTagExt_Initialize dictionaries out of step: %d forms in AP_Form.dic, %d entries in "
                  "extracttitle_keyword.dic",
                  forms, entries);
        WriteLog("ERR - V7kTagExt_Initialize::CreateDictionary[Cannot create AP_Form Dic]", 1, context);
        // Must come before fail(), which deletes the engine that supplies the path.
        if (!keywordFileFound) DeleteFileA(g_engine->keyword_path().c_str());
        // A file that is gone is one that cannot be opened; two that disagree, one that ends early.
        return fail(formsPresent && keywordFileFound ? 131 : 130);
    }
    // Hands the tables of the local dictionary over to the global one; from here on
    // release_state() and fp_Finalize free them, and fresh must not be.
    g_dictionary = fresh;
    SetImageLogFolder(g_engine->log_folder().c_str(), nullptr, 0, 1, context);
    WriteLog("INF - V7kTagExt_Initialize::SetImageLogFolder success", 4, context);
    // A first start in an empty folder has keywords 1 and no form file. Both counts are 0, so the
    // dictionaries are in step, and the call ends with 1 and an engine that can register forms.
    const bool keywordsPresent = keywords == 0;
    if (keywordsPresent && formsPresent) {
        WriteLog("INF - V7kTagExt_Initialize successful End", 4, context);
        return 0;
    }
    if (!keywordsPresent && !formsPresent)
        WriteLog("INF - V7kTagExt_Initialize successful End[No both dic]", 4, context);
    else
        WriteLog("ERR - V7kTagExt_Initialize error End[one of 2-dictionary doesnot exist]", 4, context);
    return 1;
}

// Converts the page, derives the thresholds, runs the recognition and lets fp_judge_result fill in
// the answer. Returns -1 if a needed pointer or the engine is missing or the page cannot be
// converted. Names and UUID in the tag are pointers into the engine, which a later registration,
// deletion or finalization can make invalid.
int32_t fp_GetTag(ImageRecord* page, int32_t* judge, double* certainty, TagInfo* tag, LogContext* context,
                  int32_t mode, int32_t sensitivity) {
    std::shared_lock<LibraryLock> lock(library_lock());
    const char* fn = "[V7kTagExt_GetTag]";
    if (fp_logging_on()) WriteLog("in  - V7kTagExt_GetTag  [FieldPicker.dll Start FormRecognition]", 4, context);
    if (!g_engine || !context || !judge || !certainty || !tag) {
        WriteLog("ERR - V7kTagExt_GetTag Engine was not initialized", 1, context);
        return -1;
    }
    page_setup(context, "V7kTagExt_GetTag", 0x200000FFu);
    // The guard frees the converted page on each return below.
    LockedDib dib(ConvertDIB(page));
    if (!dib.header) {
        WriteLog("ERR - V7kTagExt_GetTag::ConvertDIB failed", 1, context);
        return -1;
    }
    const uint32_t mask = fp_log_mask();
    if (mask & 0x40) WriteLogF(0x40, context, "CSL - %s Result(1) : No Processing.", fn);
    const bool scan = mode == 1;
    const Thresholds t = fp_thresholds(mode, sensitivity);
    if (mask & 0x40)
        WriteLogF(4, context,
                  "INF - %s:iApSensitivity = %d, dbCertaintyVth = %.5f, iMaxLongLine = %d, dbThinLongLine = %f, "
                  "dbFormCertaintyOKSlice = %f",
                  fn, t.sensitivity, t.vth, t.long_limit, t.thin_rate, t.ok);
    const FieldPickerSettings& st = fp_settings();
    FormMatch results[10];
    memset(results, 0, sizeof results);
    // If the recognition reports no candidate, this entry is what gets judged: certainty 0 never
    // exceeds t.vth, which is always positive, so the page counts as unknown.
    results[0].form_id = -1;
    strcpy(results[0].uuid, kNoForm);
    // Up to ten candidates are requested, but only the first is judged. judge is passed in too,
    // and in add mode a value of 11 found there afterwards survives the judgement.
    const int rec = FormRecognition(dib.header, &g_dictionary, 10, results, st.paper_size_margin_pc, context, t.ok,
                                    st.max_candidate_no, st.last_form_id_enable, st.fast_mode_enable,
                                    st.min_lines_slice, judge, st.extract_line_mode, t.long_limit, t.thin_rate,
                                    st.delete_paper_edge, st.pre_certainty_skip_rate);
    *certainty = results[0].certainty;
    const int ec = fp_judge_result(rec, results[0], t, scan, g_engine, &g_dictionary, judge, tag, context);
    if (ec == 0)
        WriteLog("out - V7kTagExt_GetTag successful End", 4, context);
    else
        WriteLog("ERR - V7kTagExt_GetTag error End", 1, context);
    return ec;
}

// Registers the page as a new form in a fixed order: keyword entry, training in memory, form file.
// If a later step fails, the earlier ones are taken back, so that both dictionaries still list the
// same forms. The exclusive lock is held throughout, so no recognition sees the state in between.
int32_t fp_AddForm(ImageRecord* page, int32_t* reason, void*, TagInfo* tag, LogContext* context) {
    const char* fn = "[V7kTagExt_AddForm]";
    std::unique_lock<LibraryLock> lock(library_lock());
    WriteLogF(4, context, "in  - %s", fn);
    if (!g_engine || !context) {
        WriteLogF(1, context, "ERR - %s {g_CExtractEngine} wasn't initialized", fn);
        return 54;
    }
    const FieldPickerSettings& st = fp_settings();
    int ec = 0;
    if (!tag || !tag->uuid) {
        // The new UUID has nowhere to go.
        WriteLogF(1, context, "ERR - %s no UUID buffer in the tag", fn);
        ec = 1;
    } else if (g_engine->GetEntryCount() >= st.max_registration_forms) {
        // Reason 1 goes with a full library; the check comes before the page is converted and
        // before any file is changed.
        if (reason) *reason = 1;
        ec = 1;
    }
    if (ec != 0) {
        final_line(fn, ec, context);
        return ec;
    }
    page_setup(context, "V7kTagExt_AddForm", 0x1FFFFu);
    LockedDib dib(ConvertDIB(page));
    if (!dib.header) {
        final_line(fn, 61, context);
        return 61;
    }
    UUID id;
    RPC_CSTR text = nullptr;
    if (UuidCreate(&id) != RPC_S_OK || UuidToStringA(&id, &text) != RPC_S_OK) {
        final_line(fn, 34, context);
        return 34;
    }
    // The text form of a UUID has 36 characters plus the terminator, so the caller's buffer must
    // hold at least 37 bytes. The text belongs to the RPC library and is released with its own
    // function.
    memcpy(tag->uuid, text, 37);
    RpcStringFreeA(&text);

    ec = g_engine->AddFormKeyword(tag, context);
    if (ec != 0) {
        final_line(fn, ec, context);
        return ec;
    }
    // Adding the entry reloaded the whole table, so the position is looked up again by UUID.
    const int entry = g_engine->FindFormIdByUuid(tag->uuid);
    if (entry < 0) {
        WriteLogF(1, context, "ERR - %s cannot found FormID from new SSID", fn);
        final_line(fn, 54, context);
        return 54;
    }
    // Undoes the keyword entry just added; its code, logged when serious.
    auto take_back_entry = [&]() {
        // Rewrites the keyword file without the new entry. A result of 1 means the index was not
        // in the table and no file was written, so it is not logged as serious.
        const int r = g_engine->ResumeFormKeyword(entry, context);
        if (r != 0 && r != 1)
            WriteLogF(1, context,
                      "out - %s ec=0x%08X [!! Serious Error !!] It has a possibility of dictionary-file-broken", fn,
                      static_cast<unsigned>(r));
        return r;
    };
    // The new entry must become the next form: entry i is the tag of form i.
    if (entry != g_dictionary.form_id_num) {
        WriteLogF(1, context, "ERR - %s keyword entry %d is not the next form (%d forms)", fn, entry,
                  g_dictionary.form_id_num);
        const int r = take_back_entry();
        // A take-back that failed matters more than the mismatch, so its code is returned;
        // otherwise the result is 54.
        ec = r != 0 && r != 1 ? r : 54;
        final_line(fn, ec, context);
        return ec;
    }
    int index = entry;
    // Gives the training a place to write its reason when the caller passed none.
    int localReason = 0;
    // Holds what is needed to reverse the training. Each path below ends it once, either by
    // committing or by undoing.
    DictionaryUndo undo;
    const int trained = TrainByRuledLine(dib.header, entry, &index, tag->uuid, &g_dictionary, context,
                                         reason ? reason : &localReason, st.min_lines_slice,
                                         static_cast<unsigned>(st.extract_line_mode), st.delete_paper_edge, &undo);
    bool changed = false;
    if (trained == 0) {
        WriteLogF(4, context, "INF - %s Result(4) : Trained Document Form_id=%4d", fn, index);
        if (fp_log_mask() & 0x80) {
            const FormInfo& f = g_dictionary.form_id_info[index];
            long long lines = 0;
            for (int k = 0; k < f.line_count; ++k) lines += f.lines[k].count;
            WriteLogF(0x80, context,
                      "INF - %s Added_NewForm_Information Form_id=%3d UUID=%s, LearnTimes=%d, TotalDetectedLines=%d",
                      "[write_learn_log]", f.form_id, f.uuid, f.count, static_cast<int>(lines));
        }
        changed = true;
    } else if (trained == 1) {
        WriteLogF(4, context, "INF - %s Result(4) : TrainDictionary Rejected", fn);
        // A rejection closes the undo record with a commit; what has to be reversed is the keyword
        // entry.
        CommitDictionaryChange(&undo);
        const int r = take_back_entry();
        ec = r != 0 ? r : 1;
    } else {
        WriteLogF(1, context, "ERR - %s Result(4) : TrainDictionary Error", fn);
        // Memory goes back first, then the keyword file. The caller gets the training error even
        // if the take-back fails too; that failure is only logged.
        UndoDictionaryChange(&g_dictionary, &undo);
        take_back_entry();
        final_line(fn, trained, context);
        return trained;
    }
    if (changed) {
        // Until this succeeds the keyword file is one entry ahead of the form file, which the next
        // start would refuse as out of step.
        const int w = WriteDictionary(g_dictionary_path.c_str(), &g_dictionary, context);
        if (w != 0) {
            // The keyword file already has the new entry: both go back to where they were.
            UndoDictionaryChange(&g_dictionary, &undo);
            take_back_entry();
            final_line(fn, w, context);
            return w;
        }
        // The undo record may be dropped only now, since a failed write still needs it.
        CommitDictionaryChange(&undo);
        WriteLogF(4, context, "INF - %s [Trained Dictionary File=%s]", fn, g_dictionary_path.c_str());
    }
    tag->form_id = g_dictionary.form_id_num - 1;
    final_line(fn, ec, context);
    return ec;
}

// Deletes in the opposite order to registration: the form dictionary and its file first, then the
// keyword entry. If the second file cannot be rewritten, the first is restored, so that entry i
// remains the tag of form i.
int32_t fp_DeleteDicItem(int32_t* formIndex, LogContext* context) {
    const char* fn = "[V7kTagExt_DeleteDicItem]";
    std::unique_lock<LibraryLock> lock(library_lock());
    WriteLogF(4, context, "in  - %s Delete Target:[form_id=%d]", fn, formIndex ? *formIndex : -1);
    if (!g_engine) {
        final_line(fn, 54, context);
        return 54;
    }
    if (!formIndex) {
        final_line(fn, 36, context);
        return 36;
    }
    const int index = *formIndex;
    DictionaryUndo undo;
    int ec = DeleteFormDictionaryData(index, &g_dictionary, context, &undo);
    if (ec == 0) {
        ec = WriteDictionary(g_dictionary_path.c_str(), &g_dictionary, context);
        // The keyword file has not been touched yet, so restoring the dictionary in memory is
        // enough to match it again.
        if (ec != 0) UndoDictionaryChange(&g_dictionary, &undo);
    }
    if (ec == 0) {
        // The same index serves both, because the two dictionaries list the forms in the same
        // order.
        ec = g_engine->ResumeFormKeyword(index, context);
        if (ec != 0 && ec != 1) {
            // The keyword file kept the entry: the previous form dictionary goes back.
            UndoDictionaryChange(&g_dictionary, &undo);
            // The form file was already written without the form, so the restored dictionary must
            // be written once more. If that fails it is only logged; the caller gets the code of
            // the keyword file.
            const int w = WriteDictionary(g_dictionary_path.c_str(), &g_dictionary, context);
            if (w != 0)
                WriteLogF(1, context,
                          "out - %s ec=0x%08X [!! Serious Error !!] It has a possibility of dictionary-file-broken", fn,
                          static_cast<unsigned>(w));
        }
    }
    // Reached on every outcome, also after an undo or a failed deletion, so committing must accept
    // a record that has nothing left in it.
    CommitDictionaryChange(&undo);
    final_line(fn, ec, context);
    return ec;
}

// The exclusive lock waits for recognitions still running before their tables are freed. A second
// call, or one without an initialized engine, returns 0 and leaves the log alone.
int32_t fp_Finalize(LogContext*) {
    std::unique_lock<LibraryLock> lock(library_lock());
    FreeDictionary(&g_dictionary, nullptr);
    g_dictionary = FormDictionary{};
    if (!g_engine) return 0;
    delete g_engine;
    g_engine = nullptr;
    // Comes last, after everything else has been released, and only if there was an engine to
    // release.
    TermLog();
    return 0;
}

int32_t fp_SetLanguage(int32_t unused, int32_t language) {
    // The shared lock is enough, since g_engine is only read; it keeps the engine from being
    // deleted during the call.
    std::shared_lock<LibraryLock> lock(library_lock());
    return g_engine ? g_engine->SetLanguage(unused, language) : -1;
}

// Takes no lock and returns the live dictionary, not a copy, so its content changes with
// registration, deletion and finalization. Null means not initialized.
const FormDictionary* fp_form_dictionary() { return g_engine ? &g_dictionary : nullptr; }
