// The exports as a host written in C may call them: unusable pointers where the engine reads
// rows and writes records, a result released twice, and the table paths while the table
// library is not bound (before initialisation, after the end, and after an initialisation in
// a folder without it). Each call answers its status; none ends in a signal.
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>

#include "O9ipocrcore_recog.h"
#include "O9ipocrcore_table.h"
#include "engine_test_support.h"
#include "memcorewrapper.h"
#include "segment_page.h"
#include "win32/module.h"

namespace enginetest {
namespace {

using HostileCalls = EngineTest;

// A mapping of whole pages with the given access, unmapped at the end.
class Pages {
public:
    Pages(size_t bytes, int protection) : size_((bytes + page() - 1) / page() * page()) {
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base_ = p == MAP_FAILED ? nullptr : static_cast<BYTE*>(p);
        if (base_) mprotect(base_, size_, protection);
    }
    ~Pages() {
        if (base_) munmap(base_, size_);
    }
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    BYTE* get() const { return base_; }

private:
    static size_t page() { return static_cast<size_t>(sysconf(_SC_PAGESIZE)); }
    size_t size_;
    BYTE* base_ = nullptr;
};

// The deliverable in a folder of its own with the chosen libraries beside it, loaded
// through the loader as a host loads it, and initialised with the generated dictionaries.
class RealEngine {
public:
    RealEngine(const std::string& folder, const std::vector<Beside>& beside) {
        namespace fs = std::filesystem;
        fs::create_directories(folder);
        fs::copy_file(built(OCRCORE_FILE), folder + "/libO9ipocrcore.so", fs::copy_options::overwrite_existing);
        for (const Beside& b : beside)
            fs::copy_file(b.file, folder + "/" + b.name, fs::copy_options::overwrite_existing);
        module_ = LoadLibraryA((plat::unmap_path(folder) + "\\O9ipocrcore.dll").c_str());
    }
    // An engine left started (a test that stops at an assertion, or an init that answered a
    // missing library but started the engine) is ended before its library goes.
    ~RealEngine() {
        if (module_ && started_) end();
        if (module_) FreeLibrary(module_);
    }
    RealEngine(const RealEngine&) = delete;
    RealEngine& operator=(const RealEngine&) = delete;
    bool loaded() const { return module_ != nullptr; }
    template <class Fn>
    Fn entry(const char* name) const {
        return plat::proc_cast<Fn>(GetProcAddress(module_, name));
    }
    ocr_status init() const {
        const char* names[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                                "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
        std::string p[8];
        for (int i = 0; i < 8; ++i) p[i] = built(OCR_TEST_DICTIONARIES) + "/" + names[i];
        auto fn = entry<zuvo_ocr_init_globalization_fn>("zuvo_ocr_init_globalization");
        started_ = true;
        return fn(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(), p[6].c_str(),
                  p[7].c_str(), nullptr, nullptr, "GBK", nullptr);
    }
    ocr_status end() const {
        started_ = false;
        return entry<zuvo_ocr_end_fn>("zuvo_ocr_end")();
    }

private:
    HMODULE module_ = nullptr;
    mutable bool started_ = false;
};

struct Page {
    testsupport::bit_page bits;
    ocr_image_args args{};
    Page() : bits(testsupport::segment_test_page()) { args = over(bits.bits.data()); }
    ocr_image_args over(const BYTE* pixels) const {
        ocr_image_args a{};
        a.resolution_and_stride = OCR_IMAGE_WORD(300, bits.stride);
        a.height = bits.height;
        a.bits = pixels;
        a.start = OCR_POINT(0, 0);
        a.end = OCR_POINT(bits.width - 1, bits.height - 1);
        return a;
    }
    size_t bytes() const { return bits.bits.size(); }
};

// The page as a bottom-up 1-bit bitmap (entry 0 white) for the document exports.
std::vector<BYTE> mono_dib(const testsupport::bit_page& p) {
    const int stride = (p.width + 31) / 32 * 4;
    std::vector<BYTE> dib(40 + 8 + size_t(stride) * p.height, 0);
    BITMAPINFOHEADER h{};
    h.biSize = 40;
    h.biWidth = p.width;
    h.biHeight = p.height;
    h.biPlanes = 1;
    h.biBitCount = 1;
    memcpy(dib.data(), &h, sizeof h);
    memset(dib.data() + 40, 255, 3);
    for (int y = 0; y < p.height; ++y)
        memcpy(dib.data() + 48 + size_t(stride) * (p.height - 1 - y), p.bits.data() + size_t(y) * p.stride,
               size_t(p.stride));
    return dib;
}

const ocr_recog_options kText{0, OCR_OPTION_BASIC_DICTIONARY | 1u, 0, nullptr};

// The exports that reach the table library, each on the standard page with its ruled table.
std::vector<std::pair<const char*, ocr_status>> table_paths(const RealEngine& f) {
    static Page p;
    std::vector<std::pair<const char*, ocr_status>> out;
    ocr_text_info info{};
    ocr_segment_result r{};
    if (auto fn = f.entry<decltype(&zuvo_ocr_segment)>("zuvo_ocr_segment")) {
        ocr_image_args a = p.args;
        out.push_back({"zuvo_ocr_segment mode 4", fn(a, 4, &info)});
    }
    if (auto fn = f.entry<decltype(&zuvo_ocr_tablefigure)>("zuvo_ocr_tablefigure")) {
        out.push_back({"zuvo_ocr_tablefigure", fn(p.args, &r)});
        if (auto release = f.entry<decltype(&zuvo_ocr_free_segment_result)>("zuvo_ocr_free_segment_result"))
            release(&r);
    }
    if (auto fn = f.entry<decltype(&zuvo_ocr_segment3)>("zuvo_ocr_segment3")) {
        r = ocr_segment_result{};
        out.push_back({"zuvo_ocr_segment3", fn(p.args, 0, 1, 1, nullptr, 0, &r)});
        if (auto release = f.entry<decltype(&zuvo_ocr_free_segment_result)>("zuvo_ocr_free_segment_result"))
            release(&r);
    }
    if (auto fn = f.entry<decltype(&zuvo_ocr_segment4)>("zuvo_ocr_segment4")) {
        r = ocr_segment_result{};
        out.push_back({"zuvo_ocr_segment4", fn(p.args, 0, 1, 1, &r)});
        if (auto release = f.entry<decltype(&zuvo_ocr_free_segment4_result)>("zuvo_ocr_free_segment4_result"))
            release(&r);
    }
    if (auto fn = f.entry<decltype(&zuvo_ocr_table)>("zuvo_ocr_table")) {
        // Neither classifier (bits 28 and 29): no dictionary is needed before the table step.
        ocr_recog_options o = kText;
        o.categories |= 3u << 28;
        out.push_back({"zuvo_ocr_table", fn(p.args, o, &info)});
    }
    if (auto fn = f.entry<decltype(&zuvo_ocr_layout_analysis)>("zuvo_ocr_layout_analysis")) {
        static const std::vector<BYTE> dib = mono_dib(p.bits);
        ocr_bitmap_image image{0, dib.data(), 300, 0, 0, uint16_t(p.bits.width - 1), uint16_t(p.bits.height - 1),
                               nullptr, 0};
        const ocr_document_input input{&image, 0, 0};
        ocr_document_params param{};
        param.reading_mode = 4;  // the layout analysis's version byte
        param.steps = 15;
        ocr_document_structure* s = nullptr;
        out.push_back({"zuvo_ocr_layout_analysis", fn(&input, &param, &s)});
        if (auto release = f.entry<decltype(&zuvo_ocr_free_document_structure)>("zuvo_ocr_free_document_structure"))
            release(s, nullptr);
    }
    return out;
}

// First in the program: once a table library is loaded, an engine of this process may find it.
TEST_F(HostileCalls, TablePathsInAnEngineInitialisedWithoutTheTableLibraryAnswerMissingLibrary) {
    const auto expect_all = [](const std::vector<std::pair<const char*, ocr_status>>& got, const char* when) {
        EXPECT_EQ(got.size(), 6u) << when;
        for (const auto& c : got)
            EXPECT_EQ(c.second, OCR_STATUS_MISSING_LIBRARY) << c.first << ", " << when << std::hex;
    };
    RealEngine engine(root() + "/bare", {bincore()});
    ASSERT_TRUE(engine.loaded());
    // The loader falls back to the library path for a name with a folder that does not hold
    // it; the table library of the build folder is kept from being found there.
    plat::module_set_load_failure("O9iptablecore", true);
    const ocr_status init = engine.init();
    plat::module_set_load_failure("O9iptablecore", false);
    ASSERT_EQ(init, OCR_STATUS_MISSING_LIBRARY);
    expect_all(table_paths(engine), "initialised without the table library");
}

TEST_F(HostileCalls, TablePathsBeforeInitAndAfterEndAnswerMissingLibrary) {
    const auto expect_all = [](const std::vector<std::pair<const char*, ocr_status>>& got, const char* when) {
        EXPECT_EQ(got.size(), 6u) << when;
        for (const auto& c : got)
            EXPECT_EQ(c.second, OCR_STATUS_MISSING_LIBRARY) << c.first << ", " << when << std::hex;
    };
    {
        RealEngine engine(root() + "/engine", runtime());
        ASSERT_TRUE(engine.loaded());
        expect_all(table_paths(engine), "before init");
        ASSERT_EQ(engine.init(), 0u);
        ASSERT_EQ(engine.end(), 0u);
        expect_all(table_paths(engine), "after end");
    }
}

TEST_F(HostileCalls, UnusableRowsAndRecordsAnswerBadPointer) {
    RealEngine engine(root() + "/engine", runtime());
    ASSERT_TRUE(engine.loaded());
    ASSERT_EQ(engine.init(), 0u);
    auto text = engine.entry<decltype(&zuvo_ocr_text)>("zuvo_ocr_text");
    auto segment = engine.entry<decltype(&zuvo_ocr_segment)>("zuvo_ocr_segment");
    auto textblock = engine.entry<decltype(&zuvo_ocr_textblock)>("zuvo_ocr_textblock");
    auto eval = engine.entry<decltype(&zuvo_ocr_eval_text)>("zuvo_ocr_eval_text");
    ASSERT_TRUE(text && segment && textblock && eval);

    Page p;
    const Pages unreadable(p.bytes(), PROT_NONE);
    const Pages readOnly(sizeof(ocr_text_info) + sizeof(ocr_eval_result), PROT_READ);
    ASSERT_TRUE(unreadable.get() && readOnly.get());
    const ocr_image_args noRows = p.over(unreadable.get());
    // Rows readable up to the region's last one only.
    const Pages shortRows(p.bytes(), PROT_READ | PROT_WRITE);
    memcpy(shortRows.get(), p.bits.bits.data(), p.bytes() - size_t(p.bits.stride));
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t tail = (p.bytes() - size_t(p.bits.stride)) / page * page;
    mprotect(shortRows.get() + tail, (p.bytes() + page - 1) / page * page - tail, PROT_NONE);
    const ocr_image_args cutRows = p.over(shortRows.get());
    auto* info = reinterpret_cast<ocr_text_info*>(readOnly.get());
    auto* evalOut = reinterpret_cast<ocr_eval_result*>(readOnly.get());

    ocr_text_info fine{};
    ocr_eval_result fineEval{};
    struct Case {
        const char* call;
        ocr_status status;
    };
    const Case cases[] = {
        {"text, unreadable rows", text(noRows, kText, &fine)},
        {"text, rows cut short", text(cutRows, kText, &fine)},
        {"text, unwritable info", text(p.args, kText, info)},
        {"segment, unreadable rows", segment(noRows, 4, &fine)},
        {"segment, rows cut short", segment(cutRows, 0, &fine)},
        {"segment, unwritable info", segment(p.args, 4, info)},
        {"textblock, unreadable rows", textblock(noRows, 0, &fine)},
        {"textblock, unwritable info", textblock(p.args, 0, info)},
        {"eval, unreadable rows", eval(noRows, kText, &fineEval)},
        {"eval, unwritable result", eval(p.args, kText, evalOut)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, OCR_STATUS_BAD_POINTER) << c.call;
}

TEST_F(HostileCalls, ASecondEvalTextEndFindsNothingToFree) {
    RealEngine engine(root() + "/engine", runtime());
    ASSERT_TRUE(engine.loaded());
    auto evalEnd = engine.entry<decltype(&zuvo_ocr_eval_text_end)>("zuvo_ocr_eval_text_end");
    ASSERT_NE(evalEnd, nullptr);
    // A result as the engine hands it over: its line array and each line's characters are
    // heap blocks of the engine allocator (this program's allocator makes the same blocks).
    ocr_eval_result r{};
    r.line_count = 2;
    r.lines = static_cast<ocr_eval_line*>(ocr_mem_calloc(2, sizeof(ocr_eval_line), OCR_MEM_HERE));
    ASSERT_NE(r.lines, nullptr);
    r.lines[0].chars = static_cast<ocr_eval_char*>(ocr_mem_calloc(1, sizeof(ocr_eval_char), OCR_MEM_HERE));
    EXPECT_EQ(evalEnd(&r), 0u);
    EXPECT_EQ(r.lines, nullptr);
    EXPECT_EQ(r.line_count, 0);
    EXPECT_EQ(evalEnd(&r), 0u);
    EXPECT_EQ(evalEnd(nullptr), 0u);
}

}  // namespace
}  // namespace enginetest
