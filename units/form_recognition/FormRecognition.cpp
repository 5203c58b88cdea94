/*
 * Asks the FieldPicker library which known form a colour page shows, or registers the page as a
 * new form, and leaves the outcome in page parameters and a result block. process goes through
 * bind_library, which loads the library on demand, initialise_library, which opens its dictionary
 * once per load, and library_call, which fits the resolution and translates the result codes.
 * These share g_lib and two flags, with the unit lock around loading, initialising and unloading.
 * TagExtDeleteFormID takes the same steps to remove a form and then unloads the library, so the
 * next page loads it again.
 */
#include "FormRecognition.h"

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "FieldPicker.h"
#include "win32/errors.h"
#include "win32/module.h"
#include "win32/strings.h"
#include "win32/threads.h"

namespace formunit {

ipunit::UnitModule g_module;

namespace {

const char kPluginName[] = "O9ipFormRecognition";
const char kProcessTag[] = "O9ipIpunitProcess_FormRecognition";
const uint16_t kVersion[4] = {2, 2, 0, 35};
const int32_t kUnitId = 46;

const IpunitDescriptor kUnits[1] = {
    {kUnitId, 92733, "From-Recogn", &O9ipIpunitProcess_FormRecognition, 0, 0, 28, 0x100},
};
const IpunitParamDescriptor kParams[4] = {
    {0x2E001, 0, 1, 0, 1, 0, 0},
    {0x2E002, 0, 1, 0, 2, 0, 0},
    {0x2E003, 0, 1, 0, 1, 0, 0},
    {0x2E004, 0, 1, 1, 5, 0, 0},
};

// The first two are asked of the unit. Those starting with kPage belong to the page, and
// kPageResult among them takes a struct instead of a number.
enum : uint32_t {
    kParamOn = 0x2E001,
    kParamSensitivity = 0x2E004,
    kPageColour = 0x2283,
    kPageProfile = 0x2383,
    kPageForm = 0x2483,
    kPageAddRecog = 0x2583,
    kPageAdd = 0x2683,
    kPageFlag = 0x2783,
    kPageRecog = 0x2983,
    kPageResult = 0x1007F,
    kPageOrientation = 0x2183,
};

std::atomic<bool> g_initLogged{false};

// The library and its entries; changed only under the unit lock.
struct Library {
    // Null means not loaded. bind_library fills a local Library first and assigns it whole, so a
    // set handle comes with all five entries.
    HMODULE handle = nullptr;
    V7kTagExt_GetTag_t GetTag = nullptr;
    V7kTagExt_AddForm_t AddForm = nullptr;
    V7kTagExt_Initialize_t Initialize = nullptr;
    V7kTagExt_Finalize_t Finalize = nullptr;
    V7kTagExt_DeleteDicItem_t DeleteDicItem = nullptr;
};
Library g_lib;
// Atomic because initialise_library looks at it before it takes the lock.
std::atomic<bool> g_initialised{false};
// Set when Initialize reports 1. While it is true, mode 0 pages are answered without calling the
// library. A registered form, a judge of 0 in mode 2, a full initialisation or ResetModule clears
// it.
std::atomic<bool> g_noDictionary{false};

uint32_t thread_id() { return uint32_t(GetCurrentThreadId()); }

// An address as the log lines show it after their "0x": upper-case hex digits, as wide as
// a pointer.
std::string hex_address(const void* p) {
    char text[2 * sizeof(void*) + 1];
    std::snprintf(text, sizeof text, "%0*" PRIXPTR, int(2 * sizeof(void*)), reinterpret_cast<uintptr_t>(p));
    return text;
}

// process treats results below 2 as good, so a negative code would pass for success; it is turned
// into IPUNIT_NEGATIVE_CODE instead.
int negative_to_54(int code) { return code < 0 ? IPUNIT_NEGATIVE_CODE : code; }

// Binds the library under the unit lock; on success `out` holds its entries.
int bind_library(Library* out) {
    // The lock covers the check and the load, so two threads cannot both load the library. The
    // caller gets a copy of the entries, which is good until release_library frees the library.
    ipunit::UnitLock lock(g_module);
    if (!g_lib.handle) {
        const std::string path = g_module.folder() + "\\FieldPicker.dll";
        HMODULE h = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!h) {
            O9Log(O9LOG_ERROR, "%s file=\"%s\" LastError=%d", "SysDep::LoadLib", path.c_str(), int(GetLastError()));
            return IPUNIT_LOAD_FAILED;
        }
        O9Log(O9LOG_INFO, "%s file=\"%s\" handle=0x%s", "SysDep::LoadLib", path.c_str(), hex_address(h).c_str());
        Library l;
        l.handle = h;
        l.GetTag = plat::proc_cast<V7kTagExt_GetTag_t>(GetProcAddress(h, "V7kTagExt_GetTag"));
        l.AddForm = plat::proc_cast<V7kTagExt_AddForm_t>(GetProcAddress(h, "V7kTagExt_AddForm"));
        l.Initialize = plat::proc_cast<V7kTagExt_Initialize_t>(GetProcAddress(h, "V7kTagExt_Initialize"));
        l.Finalize = plat::proc_cast<V7kTagExt_Finalize_t>(GetProcAddress(h, "V7kTagExt_Finalize"));
        l.DeleteDicItem = plat::proc_cast<V7kTagExt_DeleteDicItem_t>(GetProcAddress(h, "V7kTagExt_DeleteDicItem"));
        // All five or none: with one missing the library is freed and g_lib stays empty, so the
        // next call tries again.
        if (!l.GetTag || !l.AddForm || !l.Initialize || !l.Finalize || !l.DeleteDicItem) {
            O9Log(O9LOG_ERROR, "%s 0x%08X-0x%08X-0x%08X-0x%08X-0x%08X", "FormRecognition::LoadFormRecognitionDLL",
                  unsigned(reinterpret_cast<uintptr_t>(l.GetTag)), unsigned(reinterpret_cast<uintptr_t>(l.AddForm)),
                  unsigned(reinterpret_cast<uintptr_t>(l.Initialize)),
                  unsigned(reinterpret_cast<uintptr_t>(l.Finalize)),
                  unsigned(reinterpret_cast<uintptr_t>(l.DeleteDicItem)));
            FreeLibrary(h);
            return IPUNIT_ENTRY_MISSING;
        }
        g_lib = l;
    }
    *out = g_lib;
    return 0;
}

void release_library() {
    ipunit::UnitLock lock(g_module);
    if (!g_lib.handle) return;
    LogContext ctx{0, 0, thread_id()};
    // Finalize is code inside the library and has to run before FreeLibrary.
    g_lib.Finalize(&ctx);
    O9Log(O9LOG_INFO, "%s handle=0x%s", "SysDep::UnloadLib", hex_address(g_lib.handle).c_str());
    if (!FreeLibrary(g_lib.handle))
        O9Log(O9LOG_ERROR, "%s handle=0x%s result=%d LastError=%u", "SysDep::UnloadLib",
              hex_address(g_lib.handle).c_str(), 0, unsigned(GetLastError()));
    // Cleared even if FreeLibrary failed. g_initialised falls with it, since a newly loaded
    // library has to be initialised again.
    g_lib = Library();
    g_initialised = false;
}

// Initialises the library once per load. `anyFailure`: every non-zero result (1 included)
// is a failure, as the delete export wants.
int initialise_library(const Library& lib, O9ipPage page, const char* folder, bool anyFailure) {
    if (g_initialised) return 0;
    ipunit::UnitLock lock(g_module);
    // Checked again under the lock: two threads may both have passed the first check, and the
    // second must find the work done.
    if (g_initialised) return 0;
    LogContext ctx{O9LogGetMask(), page, thread_id()};
    const int r = lib.Initialize(&ctx, folder);
    g_initialised = true;
    // 1 means that the library runs without a dictionary. Recognition can live with that; for the
    // delete export it falls through to the failure below and the next call initialises again.
    if (r == 1 && !anyFailure) {
        g_noDictionary = true;
        return 0;
    }
    if (r != 0) {
        g_initialised = false;
        return r;
    }
    // Both dictionaries were read: a flag left from an earlier load would hide every form.
    g_noDictionary = false;
    return 0;
}

// Goes into a new form in mode 1 and is reported as the page's colour in mode 2.
int page_colour_id(uint32_t colourMode) {
    switch (colourMode) {
    case 8: return 1;
    case 16: return 2;
    default: return 0;
    }
}

// Used for the log line. The text is cut twice, since 1300 UTF-16 units can grow to 3900 bytes in
// UTF-8.
std::string name_text(const char16_t* name) {
    if (!name) return "---";
    size_t n = 0;
    while (n < 1300 && name[n]) ++n;
    std::string s = plat::utf16_to_utf8(name, n);
    if (s.size() > 1299) s.resize(1299);
    return s;
}

// Writes no terminator: the destination must be zeroed beforehand, as process does with the whole
// result block. A null source leaves it empty.
void copy_name(char16_t* dst, const char16_t* src) {
    if (!src) return;
    for (size_t i = 0; i < 129 && src[i]; ++i) dst[i] = src[i];
}

// What library_call needs to know about the page. Mode 1 registers it as a form; the other modes
// ask for its tag.
struct Call {
    O9ipPage page;
    int side;
    int stream;
    int mode;
    int sensitivity;
};

// Resamples to 100, 200 or 300 dpi when needed and calls the library.
int library_call(const Library& lib, const Call& c, const PageImageInfo& image, TagInfo* tag, int32_t addResult[2],
                 int32_t* judge, double* certainty) {
    const char* tagName = "FormRecognition_V7kTagExt_GetTag";
    PageImageInfo work = image;
    bool resampled = false;
    const int r = image.resolution;
    // Rounds down to the next of the three steps, and anything under 200 goes to 100, even if that
    // enlarges it. At 240 dpi t is 200 and f 0.8333, so a width of 2000 becomes int(1666.67 + 0.5)
    // = 1667. A resolution of 0 or less is refused, as f would divide by it.
    if (r != 100 && r != 200 && r != 300) {
        if (r <= 0) return IPUNIT_RESAMPLE_FAILED;
        const int t = r >= 300 ? 300 : r >= 200 ? 200 : 100;
        const double f = double(t) / double(r);
        const int32_t w = int32_t(image.width * f + 0.5), h = int32_t(image.height * f + 0.5);
        // Three channels are fixed here and 24 bits in the record below; process lets no other
        // depth through.
        const int e = ipunit::resample(image, w, h, uint16_t(t), f, 3, &work);
        if (e != 0) return e;
        resampled = true;
    }
    ImageRecord rec{work.data, 24, 0, work.width, work.height, work.bytesPerLine, work.imageSize,
                    work.resolution, work.resolution, 0, 0, work.width - 1, work.height - 1};
    LogContext ctx{0, c.page, thread_id()};
    int code;
    if (c.mode == 1) {
        double reserved = 0;
        code = lib.AddForm(&rec, addResult, &reserved, tag, &ctx);
        // The dictionary holds a form now: recognition must ask the library again.
        if (code == 0) g_noDictionary = false;
        // addResult[1] tells process how the registration went: 0 for codes 0, 1 and 8, and 3 for
        // the rest. Code 8 is reported as 1 with addResult[0] = 2, and a plain 1 without a
        // positive addResult[0] gets the same 2.
        if (code == 0 || code == 1 || code == 8) {
            addResult[1] = 0;
            if (code == 8) {
                code = 1;
                addResult[0] = 2;
            } else if (code == 1 && addResult[0] < 1) {
                addResult[0] = 2;
            }
        } else {
            addResult[1] = 3;
        }
    } else {
        code = lib.GetTag(&rec, judge, certainty, tag, &ctx, c.mode != 2 ? 1 : 0, c.sensitivity);
        // process reads the outcome from judge, not from the returned code. 8 becomes judge 11,
        // "no form found" in its switches, while other failures become 1, which matches no case
        // there and leaves the results at -1.
        if (code == 8) {
            *judge = 11;
            code = 1;
        } else if (code != 0 && code != 1) {
            *judge = 1;
        }
    }
    const std::string profile = name_text(tag->profile_name), form = name_text(tag->form_name);
    O9Log(O9LOG_INFO,
          "%s  AutoProfile page=0x%08X side=%d ec=0x%08X FormID=%4d(Certainty=%.6f) ColorID=%3d ProfileNo=%3d "
          "UUID=%s P[%s] F[%s] Judge1=%d Judge2=%d",
          tagName, unsigned(c.page), c.side, unsigned(code), tag->form_id, *certainty < 1e-6 ? 0.0 : *certainty,
          tag->color_id, tag->profile_no, tag->uuid ? tag->uuid : "---", profile.c_str(), form.c_str(), *judge,
          addResult[0]);
    // Freed after the library and the log are done, since rec points into this buffer. Without
    // resampling the pixels belong to the caller.
    if (resampled) O9ipCommonFreeMem(work.data);
    return code;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

int32_t process(O9ipUnit unit, O9ipPage page, const void* stream) {
    const int n = stream ? int(*static_cast<const int8_t*>(stream)) : 0;
    PageInfo info{};
    info.size = sizeof(PageInfo);
    int r = O9ipCommonGetPageData(page, &info, n, 0, nullptr);
    if (r != 0) return r;

    IpunitParamValue value{};
    O9ipCommonGetIpunitParam(unit, kUnitId, kParamOn, &value, stream);
    const int32_t on = value.value;
    AddFormRequest* request = nullptr;
    int32_t mode = 0;
    // If the request cannot be fetched, the page is handled as plain recognition, mode 0.
    if (O9ipCommonAddFormParamGet(&request, &mode) != 0) {
        request = nullptr;
        mode = 0;
    }
    // A registration request runs even with the unit switched off. Otherwise the page gets the
    // "nothing found" numbers, so that no older values stay on it.
    if (!(request && mode == 1) && on != 1) {
        O9ipCommonSetPageParamInt32(page, kPageColour, -2);
        O9ipCommonSetPageParamInt32(page, kPageProfile, -2);
        O9ipCommonSetPageParamInt32(page, kPageForm, -1);
        return IPUNIT_SKIPPED;
    }
    O9ipCommonGetIpunitParam(unit, kUnitId, 0x2E002, &value, stream);
    O9ipCommonGetIpunitParam(unit, kUnitId, 0x2E003, &value, stream);
    char* folder = nullptr;
    if (O9ipCommonGetAutoProfilePath(&folder) != 0) folder = nullptr;
    const int colour = page_colour_id(info.colourMode);

    int sensitivity = 0;
    AddFormRequest requestCopy{};
    int e = 0;
    if (mode == 0 || mode == 2) {
        O9ipCommonGetIpunitParam(unit, kUnitId, kParamSensitivity, &value, stream);
        // The parameter counts from 1 to 5, the library from 0 to 4: 3 becomes 2. Anything
        // outside, such as 0 or 7, falls back to the middle value 2.
        sensitivity = value.value - 1;
        if (sensitivity < 0 || sensitivity > 4) sensitivity = 2;
    } else if (mode == 1) {
        // Registration without a request has nothing to register.
        if (request) {
            // Works on a copy, so that setting the page's colour does not change the host's
            // request.
            std::memcpy(&requestCopy, request, sizeof(AddFormRequest));
            requestCopy.colourId = colour;
        } else {
            e = IPUNIT_NULL_ARGUMENT;
        }
    }

    // What the page gets when a later step fails or no valid form is found.
    int32_t resultColour = -2, resultProfile = -2, resultForm = -1;
    int32_t addResult[2] = {-1, -1};
    int32_t judge = -1;
    double certainty = 0;
    PageImageInfo rotated{};
    bool haveRotated = false;
    Library lib;
    // From here on e carries the first failure, and each step runs just while it is 0.
    if (e == 0) e = bind_library(&lib);
    if (e == 0) e = negative_to_54(initialise_library(lib, page, folder, false));
    if (e == 0) {
        PageImageInfo image{};
        image.size = sizeof(PageImageInfo);
        r = O9ipCommonGetPageData(page, nullptr, n, 1, &image);
        if (r != 0) return r;
        if (!image.data) return IPUNIT_NO_IMAGE;
        // The library call is laid out for three channels of 8 bits, so other depths are turned
        // away here.
        if (image.bpp != 24) return IPUNIT_NOT_24BIT;

        // A page without an orientation code stays as it is (code 0), as the face unit does.
        int32_t orientationParam = 0;
        if (O9ipCommonGetPageParamInt32(page, kPageOrientation, &orientationParam) != 0) orientationParam = 0;
        // The low byte is the code: 0x0103 gives 3. As in the face unit, 0 and 1 mean no turning.
        const int orientation = orientationParam % 256;
        O9Log(O9LOG_INFO, "%s AutoProfile page=0x%08X side=%d stream=%d [Orientation] Dir=%d", kProcessTag,
              unsigned(page), int(info.side), n, orientation);
        PageImageInfo work = image;
        if (orientation != 0 && orientation != 1) {
            // The rotation gets a copy, so the host's image is not changed by it.
            e = negative_to_54(ipunit::copy_image(image, &rotated));
            if (e == 0) {
                haveRotated = true;
                const auto rotate = ipunit::share().RotateByOrientation;
                e = rotate ? negative_to_54(rotate(&info, &rotated, orientation)) : IPUNIT_RESAMPLE_FAILED;
                work = rotated;
            }
        }
        if (e == 0) {
            char defaultUuid[] = "FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF";
            char newUuid[100] = {};
            // -1, -2 and -2 mean "no form", so a call that fills in nothing ends as not valid
            // below.
            TagInfo tag{-1, nullptr, -2, -2, nullptr, nullptr, 0};
            if (mode == 1) {
                tag.form_name = requestCopy.formName;
                tag.profile_name = requestCopy.profileName;
                tag.color_id = requestCopy.colourId;
                tag.profile_no = requestCopy.profileNumber;
                tag.thumb = requestCopy.tagFlag;
                tag.uuid = newUuid;
            }
            // Without a dictionary there is nothing to compare with. The profile number stays at
            // -2, so the page ends as not valid, and judge 21 becomes recog 1.
            if (g_noDictionary && mode == 0) {
                tag.uuid = defaultUuid;
                judge = 21;
            } else {
                const Call call{page, int(info.side), n, mode, sensitivity};
                library_call(lib, call, work, &tag, addResult, &judge, &certainty);
            }

            bool valid = tag.profile_no >= 0;
            // In plain recognition the host has a say too: if the low 16 bits of its answer are
            // not 0, the profile does not count. A page with profile 5 and judge 0 then keeps
            // resultProfile at -2 and ends with recog 1.
            if (valid && mode == 0 && (O9ipCommonAPCheckProfileEnable(tag.profile_no) & 0xFFFF) != 0) valid = false;
            if (valid) {
                // Mode 2 reports the colour of the page itself, the other modes that of the form.
                resultColour = mode == 2 ? colour : tag.color_id;
                resultProfile = tag.profile_no;
                resultForm = tag.form_id;
            }
            void* block = nullptr;
            // Taken from the host's allocator because the host keeps the block once the parameter
            // is set; it is freed here just when that fails.
            e = O9ipCommonAllocMem(&block, sizeof(AutoProfileResult));
            if (e == 0 && block) {
                auto* result = static_cast<AutoProfileResult*>(block);
                // The zeroing is needed: copy_name relies on it for the end of both names.
                std::memset(result, 0, sizeof(AutoProfileResult));
                result->size = sizeof(AutoProfileResult);
                result->flag = 1;
                AutoProfileEntry& entry = result->entries[0];
                ParseUuid(tag.uuid, entry.guid);
                copy_name(entry.formName, tag.form_name);
                entry.profileNumber = tag.profile_no;
                copy_name(entry.profileName, tag.profile_name);
                entry.valid = valid ? 1 : 0;
                O9ipCommonSetPageParamInt32(page, kPageFlag, 1);
                e = O9ipCommonSetPageParamStructEx(page, 0, kPageResult, result);
                if (e == 0) {
                    int32_t flag = result->flag;
                    O9ipCommonGetPageParamInt32(page, kPageFlag, &flag);
                    result->flag = flag;
                } else {
                    O9ipCommonFreeMem(result);  // not taken over
                    e = negative_to_54(e);
                }
            } else if (e == 0) {
                e = IPUNIT_NO_MEMORY;
            }
        }
    }

    if (haveRotated) O9ipCommonFreeMem(rotated.data);
    // Written after failures as well, so the page shows the "nothing found" numbers and not those
    // of an earlier run.
    O9ipCommonSetPageParamInt32(page, kPageColour, resultColour);
    O9ipCommonSetPageParamInt32(page, kPageProfile, resultProfile);
    O9ipCommonSetPageParamInt32(page, kPageForm, resultForm);
    // Each mode fills in one of the three; the other two stay at -1.
    int32_t addRecog = -1, add = -1, recog = -1;
    if (mode == 0) {
        if (e < 2) {
            const bool valid = resultProfile >= 0;
            switch (judge) {
            // A recognised form counts as 0 just with a usable profile; without one it is reported
            // as 1, like an unknown form.
            case 0: recog = valid ? 0 : 1; break;
            case 11:
            case 21: recog = 1; break;
            case 22: recog = valid ? 2 : 1; break;
            default: break;
            }
        }
    } else if (mode == 1) {
        // Any failure before or after the library call gives 3. Otherwise the value left by
        // library_call is taken if it lies between 0 and 3.
        add = e != 0 ? 3 : (addResult[1] >= 0 && addResult[1] <= 3 ? addResult[1] : -1);
    } else if (mode == 2) {
        if (e < 2) {
            switch (judge) {
            case 0:
                addRecog = 0;
                // The library has matched a form, so there is a dictionary and later pages must
                // ask it again.
                g_noDictionary = false;
                break;
            case 11: addRecog = 1; break;
            case 12: addRecog = 2; break;
            default: break;
            }
        }
    }
    O9ipCommonSetPageParamInt32(page, kPageAddRecog, addRecog);
    O9ipCommonSetPageParamInt32(page, kPageAdd, add);
    O9ipCommonSetPageParamInt32(page, kPageRecog, recog);
    O9Log(e < 2 ? O9LOG_INFO : O9LOG_ERROR,
          "%s AutoProfile page=0x%08X side=%d stream=%d ec=0x%08X Add_certain = %d Judge1(addrecog)=%d "
          "Judge2(add)=%d  Judge3(recog)=%d NoDic=%d",
          kProcessTag, unsigned(page), int(info.side), n, unsigned(e), addResult[1], judge, addRecog, add, recog);
    return e;
}

}  // namespace

// Turns the text form into 16 bytes, with the first three groups in reversed byte order:
// 00112233-4455-6677-8899-AABBCCDDEEFF gives 33 22 11 00 55 44 77 66 88 99 AA BB CC DD EE FF. Null
// or malformed text returns false and leaves out all zero, since nothing is written before the
// whole text has been checked.
bool ParseUuid(const char* text, uint8_t out[16]) {
    std::memset(out, 0, 16);
    if (!text) return false;
    // 8-4-4-4-12 hexadecimal digits.
    uint8_t digits[32];
    size_t d = 0;
    // A text that is too short stops here at its terminator, which is neither a dash nor a hex
    // digit, so nothing behind it is read.
    for (size_t i = 0; i < 36; ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
            continue;
        }
        const int v = hex_value(c);
        if (v < 0) return false;
        digits[d++] = uint8_t(v);
    }
    // A longer text is refused too, for example one with characters behind a valid UUID.
    if (text[36] != '\0') return false;
    uint8_t bytes[16];
    for (size_t i = 0; i < 16; ++i) bytes[i] = uint8_t(digits[2 * i] << 4 | digits[2 * i + 1]);
    // Data1, Data2 and Data3 are stored little-endian.
    const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (size_t i = 0; i < 16; ++i) out[i] = bytes[order[i]];
    return true;
}

int32_t IpunitInit(IpunitInfo* info) {
    const ipunit::UnitIdentity id{kPluginName, kVersion, 0x40001, kUnits, kParams, &O9ipIpunitTerminate_FormRecognition};
    if (const int32_t refused = ipunit::fill_unit_info(info, id, g_initLogged)) return refused;
    if (g_module.has_lock()) return 0;
    // Without its lock the plug-in would load the library unguarded from several threads.
    return g_module.create_lock() ? 0 : IPUNIT_NO_MEMORY;
}

int32_t O9ipIpunitProcess_FormRecognition(O9ipUnit unit, O9ipPage page, const void*, const void* stream) {
    try {
        return process(unit, page, stream);
    } catch (...) {
        // No exception may cross into the host, so it is given a result code instead.
        return IPUNIT_NO_MEMORY;
    }
}

int32_t O9ipIpunitTerminate_FormRecognition() {
    // Not final: bind_library loads the library again if another page comes.
    release_library();
    return 0;
}

int32_t TagExtDeleteFormID(int32_t formId) {
    const char* tag = "TagExt_DeleteFormID";
    if (formId < 0) {
        O9Log(O9LOG_ERROR, "%s  AutoProfile ec=0x%08X delete_target_FormID=%4d", tag, unsigned(IPUNIT_NULL_ARGUMENT),
              formId);
        return IPUNIT_NULL_ARGUMENT;
    }
    try {
        char* folder = nullptr;
        if (O9ipCommonGetAutoProfilePath(&folder) != 0) folder = nullptr;
        // This export may be called without IpunitInit, and bind_library takes the lock, so the
        // lock has to exist first.
        if (!g_module.create_lock()) return IPUNIT_NO_MEMORY;
        Library lib;
        int r = bind_library(&lib);
        if (r != 0) {
            O9Log(O9LOG_ERROR, "%s  AutoProfile ec=0x%08X delete_target_FormID=%4d", tag, unsigned(r), formId);
            return r;
        }
        // With true, a missing dictionary is a failure as well, because there is nothing to delete
        // from.
        r = initialise_library(lib, 0, folder, true);
        if (r != 0) {
            O9Log(O9LOG_ERROR, "%s  AutoProfile ec=0x%08X delete_target_FormID=%4d", tag, unsigned(r), formId);
            release_library();
            return r;
        }
        LogContext ctx{0, 0, thread_id()};
        // The library takes the id by address; working on a copy lets the log show the id that was
        // asked for.
        int32_t id = formId;
        r = lib.DeleteDicItem(&id, &ctx);
        O9Log(O9LOG_INFO, "%s  AutoProfile ec=0x%08X delete_target_FormID=%4d", tag, unsigned(r), formId);
        // Process entries may still hold the unit lock: it lives until the last detach.
        release_library();
        return r;
    } catch (...) {
        return IPUNIT_NO_MEMORY;
    }
}

void AttachModule(const std::string& modulePath) { g_module.attach(modulePath); }

void DetachModule() { g_module.detach(); }

void ResetModule() {
    // Comes before the module reset because it takes the unit lock.
    release_library();
    g_module.reset();
    g_initLogged = false;
    g_noDictionary = false;
}

bool LibraryLoaded() {
    // The handle is a plain pointer and needs the lock; the two flags below are atomic and do not.
    ipunit::UnitLock lock(g_module);
    return g_lib.handle != nullptr;
}
bool LibraryInitialised() { return g_initialised; }
bool NoDictionary() { return g_noDictionary; }

}  // namespace formunit
