/*
 * Installs a form-recognition library into a folder, loads it from there and keeps it running for
 * the life of one object. Open must succeed first: it resolves the exports and starts the library
 * on its dictionary folder, and until then Register and Recognise turn every page away. Both wrap
 * the page in an ImageRecord that borrows its pixels, and both pass the one LogContext held in
 * State. Registering adds a form to the dictionary that later recognitions search.
 */
#include "form_stage.h"

#include <chrono>
#include <cstdio>
#include <filesystem>

#include "FieldPicker.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace pageroad {

namespace {

double Now() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

::ImageRecord RecordOf(const Image& im) {
    ::ImageRecord r{};
    // Borrowed, not copied: the image must outlive the record. The cast is there because the
    // record's pointer is not const.
    r.data = const_cast<uint8_t*>(im.px.data());
    r.bits_per_pixel = im.bpp;
    r.width = im.width;
    r.height = im.height;
    r.bytes_per_line = im.stride;
    r.image_size = im.stride * im.height;
    r.x_resolution = r.y_resolution = im.dpi;
    // The right and bottom edges are inclusive: a width of 2480 gives 2479.
    r.right = im.width - 1;
    r.bottom = im.height - 1;
    return r;
}

// Works on UTF-16 units, so a character stored as a surrogate pair becomes two question marks; a
// null pointer gives an empty string.
std::string Ascii(const char16_t* t) {
    std::string o;
    for (; t && *t; ++t) o += *t < 0x80 ? char(*t) : '?';
    return o;
}

}  // namespace

struct FormStage::State {
    HMODULE module = nullptr;
    V7kTagExt_Initialize_t init = nullptr;
    V7kTagExt_GetTag_t getTag = nullptr;
    V7kTagExt_AddForm_t addForm = nullptr;
    V7kTagExt_Finalize_t finalize = nullptr;
    LogContext ctx{0, 0x100, 1};
    bool open = false;
};

FormStage::FormStage() : s_(new State) {}

FormStage::~FormStage() {
    // Finalize has to run before FreeLibrary, since the pointer leads into the module. A library
    // whose start failed is only unloaded.
    if (s_->open) s_->finalize(&s_->ctx);
    if (s_->module) FreeLibrary(s_->module);
}

bool FormStage::Open(const std::string& libraryFile, const std::string& folder, const std::string& settings,
                     std::string* failure) {
    State& s = *s_;
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string dictionaries = folder + "/dictionary";
    fs::create_directories(dictionaries, ec);
    // The library reads its settings beside itself and keeps its log under the user's
    // application data.
    fs::create_directories(plat::local_appdata_folder() + "/Omnix", ec);
    fs::copy_file(libraryFile, folder + "/libFieldPicker.so", fs::copy_options::overwrite_existing, ec);
    // Only the copy's outcome is left in ec, because each filesystem call overwrites it; a folder
    // that could not be made shows up here as a failed copy.
    if (ec) {
        if (failure) *failure = "cannot install FieldPicker into " + folder + ": " + ec.message();
        return false;
    }
    if (FILE* f = std::fopen((folder + "/FieldPicker.ini").c_str(), "wb")) {
        std::fputs(settings.c_str(), f);
        std::fclose(f);
    }
    s.module = LoadLibraryA((plat::unmap_path(folder) + "\\FieldPicker.dll").c_str());
    if (!s.module) {
        if (failure) *failure = "cannot load FieldPicker.dll from " + folder;
        return false;
    }
    s.init = plat::proc_cast<V7kTagExt_Initialize_t>(GetProcAddress(s.module, "V7kTagExt_Initialize"));
    s.getTag = plat::proc_cast<V7kTagExt_GetTag_t>(GetProcAddress(s.module, "V7kTagExt_GetTag"));
    s.addForm = plat::proc_cast<V7kTagExt_AddForm_t>(GetProcAddress(s.module, "V7kTagExt_AddForm"));
    s.finalize = plat::proc_cast<V7kTagExt_Finalize_t>(GetProcAddress(s.module, "V7kTagExt_Finalize"));
    if (!s.init || !s.getTag || !s.addForm || !s.finalize) {
        if (failure) *failure = "FieldPicker.dll lacks an export";
        return false;
    }
    // 1: started without one or both dictionaries, which registration then writes.
    const int rc = s.init(&s.ctx, plat::unmap_path(dictionaries).c_str());
    if (rc != 0 && rc != 1) {
        if (failure) *failure = "V7kTagExt_Initialize answered " + std::to_string(rc);
        return false;
    }
    // Set last, so that the destructor finalizes only a library that did start.
    s.open = true;
    return true;
}

// Answers -1 without calling the library when it is not open or the page is empty; *why is then
// left untouched. The name is widened byte by byte, so it should be ASCII.
int FormStage::Register(const Image& page, const std::string& name, int* why) {
    State& s = *s_;
    if (!s.open || page.empty()) return -1;
    char uuid[40] = {};
    std::u16string formName(name.begin(), name.end());
    char16_t profile[] = u"Profile";
    // The tag points into the local buffers above, which therefore have to live until addForm
    // returns.
    TagInfo tag{-1, uuid, 0, 0, profile, formName.data(), 0};
    ::ImageRecord r = RecordOf(page);
    int32_t reason = 0;
    const int rc = s.addForm(&r, &reason, nullptr, &tag, &s.ctx);
    if (why) *why = reason;
    return rc;
}

FormAnswer FormStage::Recognise(const Image& page, RoadResult* result) {
    State& s = *s_;
    FormAnswer a;
    Stage st{"form", 0, 0, false, ""};
    if (!s.open || page.empty()) {
        // The answer keeps its defaults here, code 0 and formId -1, so a caller must look at
        // formId too: code 0 alone does not mean a form was found.
        st.result = !s.open ? "no form dictionary" : "no page";
    } else {
        ::ImageRecord r = RecordOf(page);
        TagInfo tag{};
        int32_t judge = 0;
        const double t0 = Now();
        a.code = s.getTag(&r, &judge, &a.certainty, &tag, &s.ctx, 1, 2);
        st.ms = Now() - t0;
        st.code = a.code;
        a.judge = judge;
        a.formId = tag.form_id;
        a.name = Ascii(tag.form_name);
        // Code 0 with a negative form id is a search that ran but matched no form, so the stage is
        // not ok.
        st.ok = a.code == 0 && a.formId >= 0;
        char buf[160];
        if (a.code == 0)
            std::snprintf(buf, sizeof buf, "form %d \"%s\", certainty %.4f, judge %d", a.formId, a.name.c_str(),
                          a.certainty, a.judge);
        else
            std::snprintf(buf, sizeof buf, "answered %d", a.code);
        st.result = buf;
    }
    if (result) result->stages.push_back(st);
    return a;
}

}  // namespace pageroad
