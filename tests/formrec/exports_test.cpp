// The six exports of the deliverable, loaded from a fresh folder through the platform
// loader: initialisation, registration, recognition, deletion, their files and threads.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "FieldPicker.h"
#include "form_render.h"
#include "test_root.h"
#include "win32/debug.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace fs = std::filesystem;
using formtest::FormCanvas;
using testsupport::read_file;
using testsupport::TempRoot;
using testsupport::write_file;

namespace {

const char* const kNoForm = "ffffffff-ffff-ffff-ffff-ffffffffffff";

// A page as the host hands it over: rows top to bottom, red, green, blue.
struct Page {
    std::vector<uint8_t> bytes;
    ImageRecord record{};
    Page(const FormCanvas& c, int dpi, int bits = 24) {
        int stride = 0;
        if (bits == 24) {
            bytes = c.bgr24(&stride);
            for (int y = 0; y < c.height(); ++y)
                for (int x = 0; x < c.width(); ++x) std::swap(bytes[y * stride + 3 * x], bytes[y * stride + 3 * x + 2]);
        } else {
            bytes = c.grey8(&stride);
        }
        record.data = bytes.data();
        record.bits_per_pixel = bits;
        record.width = c.width();
        record.height = c.height();
        record.bytes_per_line = stride;
        record.image_size = static_cast<int32_t>(bytes.size());
        record.x_resolution = record.y_resolution = dpi;
    }
};

// Three layouts of 14 by 14 rules on a 1500 x 1100 page at 300 dpi, drawn at another
// resolution and moved by shift pixels when asked.
FormCanvas layout(int k, double scale = 1.0, int shift = 0) {
    static const std::vector<int> cols[3] = {std::vector<int>(13, 90),
                                             {60, 120, 60, 120, 60, 120, 60, 120, 60, 120, 60, 120, 60},
                                             {110, 70, 90, 60, 130, 80, 70, 100, 60, 90, 80, 100, 50}};
    static const std::vector<int> rows[3] = {std::vector<int>(13, 70),
                                             {50, 90, 50, 90, 50, 90, 50, 90, 50, 90, 50, 90, 50},
                                             {80, 50, 60, 90, 70, 50, 80, 60, 70, 50, 90, 60, 80}};
    auto s = [&](int v) { return static_cast<int>(v * scale + 0.5); };
    FormCanvas c(s(1500), s(1100));
    std::vector<int> cs, rs;
    for (int v : cols[k]) cs.push_back(s(v));
    for (int v : rows[k]) rs.push_back(s(v));
    c.grid(s(100) + shift, s(100) + shift, cs, rs, 2);
    return c;
}

// More than twice the long lines of any registered form.
FormCanvas unknown_layout() {
    FormCanvas c(1500, 1100);
    c.grid(80, 80, std::vector<int>(65, 20), std::vector<int>(32, 28), 2);
    return c;
}

class Library {
public:
    explicit Library(const TempRoot& root) {
        dir_ = root.path() + "/lib";
        dic_ = root.path() + "/dic";
        fs::create_directories(dir_);
        fs::create_directories(dic_);
        fs::create_directories(plat::local_appdata_folder() + "/Omnix");
        fs::copy_file(testsupport::from_program_folder(FIELDPICKER_LIB), dir_ + "/libFieldPicker.so");
        module_ = LoadLibraryA((plat::unmap_path(dir_) + "\\FieldPicker.dll").c_str());
        EXPECT_NE(nullptr, module_);
        init = bind<V7kTagExt_Initialize_t>("V7kTagExt_Initialize");
        getTag = bind<V7kTagExt_GetTag_t>("V7kTagExt_GetTag");
        addForm = bind<V7kTagExt_AddForm_t>("V7kTagExt_AddForm");
        deleteItem = bind<V7kTagExt_DeleteDicItem_t>("V7kTagExt_DeleteDicItem");
        finalize = bind<V7kTagExt_Finalize_t>("V7kTagExt_Finalize");
        setLanguage = bind<V7kTagExt_SetLanguage_t>("V7kTagExt_SetLanguage");
    }
    ~Library() {
        // A host finalises before it lets the library go.
        if (module_) finalize(&ctx), FreeLibrary(module_);
    }
    template <class F>
    F bind(const char* name) {
        return module_ ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module_, name))) : nullptr;
    }
    int initialize() { return init(&ctx, plat::unmap_path(dic_).c_str()); }
    std::string keyword_file() const { return dic_ + "/extracttitle_keyword.dic"; }
    std::string form_file() const { return dic_ + "/AP_Form.dic"; }

    // Registration with a form name; the tag's UUID buffer is the caller's.
    struct Added {
        int ec;
        int reason = -7;
        char uuid[40] = {};
        int form_id = -9;
    };
    Added add(const Page& p, const char16_t* name) {
        Added a{};
        char16_t profile[] = u"Profile";
        TagInfo tag{-5, a.uuid, 3, 4, profile, const_cast<char16_t*>(name), 0};
        ImageRecord r = p.record;
        a.ec = addForm(&r, &a.reason, nullptr, &tag, &ctx);
        a.form_id = tag.form_id;
        return a;
    }
    struct Result {
        int ec;
        int judge;
        double certainty = -1;
        TagInfo tag{};
    };
    Result recognise(const Page& p, int mode = 1, int sensitivity = 2, int judge = 0) {
        Result r{};
        r.judge = judge;
        ImageRecord rec = p.record;
        r.ec = getTag(&rec, &r.judge, &r.certainty, &r.tag, &ctx, mode, sensitivity);
        return r;
    }

    LogContext ctx{0, 0x100, 1};
    V7kTagExt_Initialize_t init = nullptr;
    V7kTagExt_GetTag_t getTag = nullptr;
    V7kTagExt_AddForm_t addForm = nullptr;
    V7kTagExt_DeleteDicItem_t deleteItem = nullptr;
    V7kTagExt_Finalize_t finalize = nullptr;
    V7kTagExt_SetLanguage_t setLanguage = nullptr;

private:
    std::string dir_, dic_;
    HMODULE module_ = nullptr;
};

// A form dictionary of n forms without lines, UUIDs "%08d-0000-4000-8000-000000000000",
// and two empty 501 x 501 pair-hash tables.
std::string forms_without_lines(int n) {
    std::string f;
    auto word = [&](int32_t v) { f.append(reinterpret_cast<const char*>(&v), 4); };
    word(n);
    for (int i = 0; i < n; ++i) {
        for (int32_t v : {i, 1, 1500, 1100, 0, 0, 0, 0}) word(v);
        char uuid[100] = {};
        snprintf(uuid, sizeof uuid, "%08d-0000-4000-8000-000000000000", i);
        f.append(uuid, sizeof uuid);
    }
    for (int t = 0; t < 2; ++t) {
        word(501);
        word(501);
        f.append(size_t(501) * 501 * 4, '\0');
    }
    return f;
}

std::u16string text(const char16_t* s) { return s ? std::u16string(s) : std::u16string(u"(null)"); }

class Exports : public testsupport::RootedTest {
protected:
    // Three forms registered from the three layouts.
    void register_three(Library& lib) {
        ASSERT_EQ(1, lib.initialize());
        const char16_t* names[3] = {u"Form A", u"Form B", u"Form C"};
        for (int k = 0; k < 3; ++k) {
            const Library::Added a = lib.add(Page(layout(k), 300), names[k]);
            ASSERT_EQ(0, a.ec) << k;
            EXPECT_EQ(0, a.reason);
            EXPECT_EQ(k, a.form_id);
            EXPECT_EQ(36u, strlen(a.uuid));
            uuids[k] = a.uuid;
        }
    }
    std::string uuids[3];
};

}  // namespace

TEST_F(Exports, InitialiseInAnEmptyFolderAndTheEntryPoint) {
    TempRoot root;
    plat::debug_output_clear();
    {
        Library lib(root);
        EXPECT_EQ(std::vector<std::string>{"[TagExt]ATTACH\n"}, plat::debug_output());
        EXPECT_EQ(-1, lib.setLanguage(0, 1));
        EXPECT_EQ(54, lib.deleteItem(nullptr, &lib.ctx));
        int index = 0;
        EXPECT_EQ(54, lib.deleteItem(&index, &lib.ctx));
        EXPECT_EQ(-1, lib.recognise(Page(layout(0), 300)).ec);
        EXPECT_EQ(1, lib.initialize());
        EXPECT_TRUE(fs::exists(lib.keyword_file()));
        EXPECT_FALSE(fs::exists(lib.form_file()));
        EXPECT_EQ(0, lib.setLanguage(0, 1));
        // An empty dictionary: no form, scan judge 21.
        const Library::Result r = lib.recognise(Page(layout(0), 300));
        EXPECT_EQ(0, r.ec);
        EXPECT_EQ(21, r.judge);
        EXPECT_EQ(-1, r.tag.form_id);
        EXPECT_EQ(0, lib.finalize(&lib.ctx));
        EXPECT_EQ(-1, lib.recognise(Page(layout(0), 300)).ec);
        EXPECT_EQ(-1, lib.setLanguage(0, 1));
        EXPECT_EQ(0, lib.finalize(&lib.ctx));
    }
    EXPECT_EQ((std::vector<std::string>{"[TagExt]ATTACH\n", "[TagExt]DETACH\n"}), plat::debug_output());
}

TEST_F(Exports, RegisterRecogniseAndDelete) {
    TempRoot root;
    Library lib(root);
    register_three(lib);
    EXPECT_TRUE(fs::exists(lib.form_file()));
    EXPECT_NE(uuids[0], uuids[1]);

    // Form 2 moved by 20 px and drawn again at 200 dpi.
    const Page moved(layout(2, 2.0 / 3.0, 20), 200);
    const Library::Result r = lib.recognise(moved);
    ASSERT_EQ(0, r.ec);
    EXPECT_EQ(2, r.tag.form_id);
    EXPECT_GT(r.certainty, 0.004);
    EXPECT_EQ(r.certainty < 0.006 ? 22 : 0, r.judge);
    EXPECT_EQ(uuids[2], r.tag.uuid);
    EXPECT_EQ(u"Form C", text(r.tag.form_name));
    EXPECT_EQ(u"Profile", text(r.tag.profile_name));
    EXPECT_EQ(3, r.tag.color_id);
    EXPECT_EQ(4, r.tag.profile_no);
    // The same page as 8-bit grey is recognised alike; sensitivity 9 counts as 2.
    const Library::Result grey = lib.recognise(Page(layout(2, 2.0 / 3.0, 20), 200, 8), 1, 9);
    EXPECT_EQ(0, grey.ec);
    EXPECT_EQ(2, grey.tag.form_id);
    EXPECT_DOUBLE_EQ(r.certainty, grey.certainty);
    EXPECT_EQ(r.judge, grey.judge);

    // An unknown layout.
    const Page other(unknown_layout(), 300);
    const Library::Result u = lib.recognise(other);
    EXPECT_EQ(0, u.ec);
    EXPECT_EQ(21, u.judge);
    EXPECT_EQ(-1, u.tag.form_id);
    EXPECT_STREQ(kNoForm, u.tag.uuid);
    EXPECT_EQ(u"Unknown Form", text(u.tag.form_name));
    EXPECT_EQ(u"ForOthers", text(u.tag.profile_name));
    EXPECT_EQ(-2, u.tag.color_id);
    EXPECT_EQ(-2, u.tag.profile_no);
    // Add mode: 12 for a known form, 0 for an unknown one; a blank page has too few lines.
    EXPECT_EQ(12, lib.recognise(moved, 0).judge);
    EXPECT_EQ(0, lib.recognise(other, 0).judge);
    const Library::Result blank = lib.recognise(Page(FormCanvas(600, 400), 300), 0);
    EXPECT_EQ(8, blank.ec);

    // Deleting form 1 moves form 2 to index 1, in both dictionaries.
    int index = 1;
    ASSERT_EQ(0, lib.deleteItem(&index, &lib.ctx));
    const Library::Result after = lib.recognise(moved);
    ASSERT_EQ(0, after.ec);
    EXPECT_EQ(1, after.tag.form_id);
    EXPECT_EQ(uuids[2], after.tag.uuid);
    index = 5;
    EXPECT_EQ(36, lib.deleteItem(&index, &lib.ctx));
    EXPECT_EQ(0, lib.finalize(&lib.ctx));

    // Both files are read at the next initialisation.
    EXPECT_EQ(0, lib.initialize());
    EXPECT_EQ(1, lib.recognise(moved).tag.form_id);
}

TEST_F(Exports, FullDictionaryAndBadInput) {
    TempRoot root;
    Library lib(root);
    ASSERT_EQ(1, lib.initialize());
    char uuid[40] = {};
    char16_t name[] = u"N";
    TagInfo noUuid{0, nullptr, 0, 0, name, name, 0};
    int reason = -7;
    ImageRecord page = Page(layout(0), 300).record;
    EXPECT_EQ(1, lib.addForm(&page, &reason, nullptr, &noUuid, &lib.ctx));
    EXPECT_EQ(-7, reason);
    // Pages that cannot be converted.
    ImageRecord bad = page;
    bad.bits_per_pixel = 4;
    TagInfo tag{0, uuid, 0, 0, name, name, 0};
    EXPECT_EQ(61, lib.addForm(&bad, &reason, nullptr, &tag, &lib.ctx));
    int32_t judge = 0;
    double certainty = 0;
    EXPECT_EQ(-1, lib.getTag(&bad, &judge, &certainty, &tag, &lib.ctx, 1, 2));
    bad = page;
    bad.bytes_per_line = bad.width * 3 - 1;
    EXPECT_EQ(-1, lib.getTag(&bad, &judge, &certainty, &tag, &lib.ctx, 1, 2));
    EXPECT_LE(fs::file_size(lib.keyword_file()), 2u);
    EXPECT_FALSE(fs::exists(lib.form_file()));
    EXPECT_EQ(0, lib.finalize(&lib.ctx));

    // 256 keyword entries fill the dictionary: 1 with reason 1, nothing written.
    std::string file = "\xFF\xFE";
    for (int i = 0; i < 256; ++i) {
        char line[128];
        snprintf(line, sizeof line, "%08d-0000-4000-8000-000000000000,dummy,0,1,2,P,F\r\n", i);
        for (const char* p = line; *p; ++p) file.push_back(*p), file.push_back('\0');
    }
    write_file(lib.keyword_file(), file);
    write_file(lib.form_file(), forms_without_lines(256));
    ASSERT_EQ(0, lib.initialize());
    const Library::Added full = lib.add(Page(layout(0), 300), u"X");
    EXPECT_EQ(1, full.ec);
    EXPECT_EQ(1, full.reason);
    EXPECT_EQ(file, read_file(lib.keyword_file()));
    EXPECT_TRUE(forms_without_lines(256) == read_file(lib.form_file()));
}

TEST_F(Exports, AFailedSecondWriteLeavesBothFilesAndEveryTag) {
    TempRoot root;
    Library lib(root);
    register_three(lib);
    const std::string keywords = read_file(lib.keyword_file());
    const std::string forms = read_file(lib.form_file());
    const Page moved(layout(2, 2.0 / 3.0, 20), 200);
    const Library::Result before = lib.recognise(moved);
    ASSERT_EQ(2, before.tag.form_id);

    // A blank page and a page of too few lines change neither file.
    const Library::Added blank = lib.add(Page(FormCanvas(600, 400), 300), u"Blank");
    EXPECT_EQ(8, blank.ec);
    FormCanvas few(1500, 1100);
    few.grid(100, 100, std::vector<int>(5, 90), std::vector<int>(5, 70), 2);
    const Library::Added rejected = lib.add(Page(few, 300), u"Few");
    EXPECT_EQ(1, rejected.ec);
    EXPECT_EQ(2, rejected.reason);
    EXPECT_EQ(keywords, read_file(lib.keyword_file()));
    EXPECT_EQ(forms, read_file(lib.form_file()));

    // Registration: the keyword file is written, then the form dictionary cannot be.
    fs::create_directory(lib.form_file() + ".new");
    const Library::Added a = lib.add(Page(layout(0, 1.0, 30), 300), u"Form D");
    EXPECT_EQ(130, a.ec);
    EXPECT_EQ(keywords, read_file(lib.keyword_file()));
    EXPECT_EQ(forms, read_file(lib.form_file()));
    const Library::Result r1 = lib.recognise(moved);
    EXPECT_EQ(2, r1.tag.form_id);
    EXPECT_EQ(uuids[2], r1.tag.uuid);
    EXPECT_EQ(u"Form C", text(r1.tag.form_name));
    fs::remove(lib.form_file() + ".new");

    // Deletion: the form dictionary is written, then the keyword file cannot be.
    fs::create_directory(lib.keyword_file() + ".new");
    int index = 0;
    EXPECT_EQ(130, lib.deleteItem(&index, &lib.ctx));
    EXPECT_EQ(keywords, read_file(lib.keyword_file()));
    EXPECT_EQ(forms, read_file(lib.form_file()));
    const Library::Result r2 = lib.recognise(moved);
    EXPECT_EQ(2, r2.tag.form_id);
    EXPECT_EQ(uuids[2], r2.tag.uuid);
    EXPECT_EQ(u"Form C", text(r2.tag.form_name));
    fs::remove(lib.keyword_file() + ".new");

    // Both work again once the files can be written.
    EXPECT_EQ(0, lib.deleteItem(&index, &lib.ctx));
    EXPECT_EQ(1, lib.recognise(moved).tag.form_id);
    EXPECT_EQ(0, lib.finalize(&lib.ctx));
    EXPECT_EQ(0, lib.initialize());
    EXPECT_EQ(1, lib.recognise(moved).tag.form_id);
}

// The two dictionaries must list the same forms in the same order. Where they do not, the
// library does not start (so no page gets another form's name and profile as sure), and
// neither file is touched; with both files back in step it starts again.
TEST_F(Exports, DictionariesOutOfStepAreRefusedAndLeftAlone) {
    TempRoot root;
    Library lib(root);
    register_three(lib);
    const std::string forms3 = read_file(lib.form_file()), keywords3 = read_file(lib.keyword_file());
    int index = 2;
    ASSERT_EQ(0, lib.deleteItem(&index, &lib.ctx));
    ASSERT_EQ(0, lib.finalize(&lib.ctx));
    const std::string forms2 = read_file(lib.form_file()), keywords2 = read_file(lib.keyword_file());
    // Keyword lines (after the byte-order mark) of the two-form file, UTF-16LE with CR LF.
    const size_t split = keywords2.find(std::string("\r\0\n\0", 4)) + 4;
    const std::string first = keywords2.substr(2, split - 2), second = keywords2.substr(split);
    const std::string kGone = "(none)";

    struct Case {
        const char* what;
        std::string forms, keywords;
        int ec;
    } cases[] = {
        {"form dictionary lost", kGone, keywords2, 130},
        {"keyword dictionary lost", forms2, kGone, 130},
        {"form dictionary cut short", forms2.substr(0, forms2.size() / 2), keywords2, 131},
        {"keyword dictionary cut inside the last UUID", forms2, keywords2.substr(0, split + 20), 131},
        {"keyword dictionary without its last line", forms2, keywords2.substr(0, split), 131},
        {"one form more in the form dictionary", forms3, keywords2, 131},
        {"one entry more in the keyword dictionary", forms2, keywords3, 131},
        {"keyword lines in another order", forms2, keywords2.substr(0, 2) + second + first, 131},
    };
    auto put = [&](const std::string& path, const std::string& bytes) {
        fs::remove(path);
        if (bytes != kGone) write_file(path, bytes);
    };
    for (const Case& c : cases) {
        put(lib.form_file(), c.forms);
        put(lib.keyword_file(), c.keywords);
        EXPECT_EQ(c.ec, lib.initialize()) << c.what;
        // Not initialised: no recognition, no registration.
        EXPECT_EQ(-1, lib.recognise(Page(layout(1), 300)).ec) << c.what;
        EXPECT_EQ(54, lib.add(Page(layout(2), 300), u"Form C").ec) << c.what;
        for (const auto& [path, bytes] : {std::pair{lib.form_file(), c.forms}, {lib.keyword_file(), c.keywords}}) {
            if (bytes == kGone)
                EXPECT_FALSE(fs::exists(path)) << c.what;
            else
                EXPECT_TRUE(bytes == read_file(path)) << c.what << ": " << path;
        }
        EXPECT_EQ(0, lib.finalize(&lib.ctx));
    }

    put(lib.form_file(), forms2);
    put(lib.keyword_file(), keywords2);
    ASSERT_EQ(0, lib.initialize());
    const Library::Result r = lib.recognise(Page(layout(1, 2.0 / 3.0, 20), 200));
    EXPECT_EQ(0, r.ec);
    EXPECT_EQ(1, r.tag.form_id);
    EXPECT_EQ(uuids[1], r.tag.uuid);
    EXPECT_EQ(u"Form B", text(r.tag.form_name));
    // A new form is appended to both at the same index and comes back as itself.
    const Library::Added d = lib.add(Page(layout(2), 300), u"Form D");
    ASSERT_EQ(0, d.ec);
    EXPECT_EQ(2, d.form_id);
    const Library::Result back = lib.recognise(Page(layout(2, 2.0 / 3.0, 20), 200));
    EXPECT_EQ(2, back.tag.form_id);
    EXPECT_EQ(d.uuid, std::string(back.tag.uuid));
    EXPECT_EQ(u"Form D", text(back.tag.form_name));
}

// The keyword file rewritten behind the running library (its lines in another order and one
// more): a registration is refused and takes its own entry back, and a recognised form whose
// entry is now another form's gets no tag (36) rather than the other form's.
TEST_F(Exports, AKeywordFileChangedWhileRunningGivesNoOtherFormsTag) {
    TempRoot root;
    Library lib(root);
    register_three(lib);
    const std::string keywords3 = read_file(lib.keyword_file());
    int index = 2;
    ASSERT_EQ(0, lib.deleteItem(&index, &lib.ctx));
    const std::string forms2 = read_file(lib.form_file());
    // Lines C, A, B of the three-form file.
    std::vector<std::string> lines;
    for (size_t at = 2; at < keywords3.size();) {
        const size_t end = keywords3.find(std::string("\r\0\n\0", 4), at) + 4;
        lines.push_back(keywords3.substr(at, end - at));
        at = end;
    }
    ASSERT_EQ(3u, lines.size());
    const std::string reordered = keywords3.substr(0, 2) + lines[2] + lines[0] + lines[1];
    write_file(lib.keyword_file(), reordered);

    const Library::Added d = lib.add(Page(layout(2, 1.0, 30), 300), u"Form D");
    EXPECT_EQ(54, d.ec);
    EXPECT_TRUE(reordered == read_file(lib.keyword_file()));
    EXPECT_TRUE(forms2 == read_file(lib.form_file()));
    // Form A is recognised; the entry at its index is now form C's.
    const Library::Result r = lib.recognise(Page(layout(0, 2.0 / 3.0, 20), 200));
    EXPECT_EQ(36, r.ec);
    EXPECT_EQ(0, r.tag.form_id);
    EXPECT_EQ(nullptr, r.tag.form_name);
    EXPECT_EQ(nullptr, r.tag.profile_name);
    EXPECT_EQ(-1, r.tag.color_id);
    EXPECT_EQ(0, lib.finalize(&lib.ctx));
    EXPECT_EQ(131, lib.initialize());
}

TEST_F(Exports, RecognitionOnFourThreadsDuringRegistrationsAndDeletions) {
    TempRoot root;
    Library lib(root);
    register_three(lib);
    const Page moved(layout(2, 2.0 / 3.0, 20), 200);
    std::atomic<bool> stop{false};
    std::atomic<int> runs{0}, wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            LogContext ctx{0, 0x100u * (t + 1), static_cast<uint32_t>(t)};
            while (!stop.load() || runs.load() < 8) {
                int32_t judge = 0;
                double certainty = 0;
                TagInfo tag{};
                ImageRecord rec = moved.record;
                const int ec = lib.getTag(&rec, &judge, &certainty, &tag, &ctx, 1, 2);
                // Form C is always registered; the tag's texts are not read here, as a
                // registration may replace them at any time.
                if (ec != 0 || tag.form_id < 0) ++wrong;
                ++runs;
            }
        });
    for (int round = 0; round < 3; ++round) {
        const Library::Added a = lib.add(Page(layout(0, 1.0, 40 + round), 300), u"Extra");
        EXPECT_EQ(0, a.ec);
        int index = a.form_id;
        EXPECT_EQ(0, lib.deleteItem(&index, &lib.ctx));
    }
    // The first form out and in again: the others move down and back.
    int first = 0;
    EXPECT_EQ(0, lib.deleteItem(&first, &lib.ctx));
    EXPECT_EQ(0, lib.add(Page(layout(0), 300), u"Form A").ec);
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_GE(runs.load(), 8);
    EXPECT_EQ(0, wrong.load());
}
