/*
 * Drives the recognition engine through start, end and restart, and checks both the statuses it
 * answers and the state it leaves behind. Tests of the inner state open a folder with a chosen set
 * of libraries, get a probe into the engine's globals, and compare those globals after init and
 * end. Tests of the deliverable copy the built engine into a subfolder, unload the probed one, and
 * work through GetProcAddress alone. Where memory is checked, a fake memory library beside the
 * engine logs the calls, and blocks_kept replays that log. Init must succeed before anything that
 * needs dictionaries, and a second init without an end is refused with 0x20012.
 */
#include <set>
#include <thread>

#include "engine_test_support.h"
#include "fake_memcore.h"
#include "ocr_dictionaries.h"
#include "seven_word_caller.h"
#include "win32/files.h"
#include "win32/pointers.h"

namespace enginetest {
namespace {

using Lifecycle = EngineTest;

// Beside the engine under this name, the fake serves the engine's allocations and logs them; the
// tests then reach the same module as memcore.dll.
Beside memcore() { return {built(FAKE_MEMCORE_FILE), "libmemcore.so"}; }

// Blocks the engine took from the memory library from call `from` on and has not given back.
size_t blocks_kept(HMODULE fake, int from) {
    // Both entries come from the module the engine itself loaded, so the log read here is the one
    // the engine's calls were written to.
    auto count = plat::proc_cast<fake_memcore_count_fn>(GetProcAddress(fake, FAKE_MEMCORE_COUNT));
    auto call = plat::proc_cast<fake_memcore_call_fn>(GetProcAddress(fake, FAKE_MEMCORE_CALL));
    // The log is replayed in call order: a result enters the set, a released block leaves it. For
    // example, malloc giving A, realloc of A giving B, then free of B ends with an empty set.
    // Releasing a block taken before `from` erases nothing, since it never entered.
    std::set<void*> live;
    for (int i = from; i < count(); ++i) {
        const FakeMemcoreCall* c = call(i);
        const std::string entry = c->entry;
        // The old block has to leave before the result enters: realloc may answer the same
        // address, and the other order would then drop a block that is still held.
        if (entry == "free__" || entry == "realloc__") live.erase(c->block);
        if ((entry == "malloc__" || entry == "calloc__" || entry == "realloc__") && c->result) live.insert(c->result);
    }
    return live.size();
}

// One engine goes through start, refused second start, end, repeated end and a start in another
// encoding. The dictionary set is held by reference, so each check sees the live globals and not a
// copy.
TEST_F(Lifecycle, InitialisesOnceUntilEnd) {
    const OcrcoreProbe* p = open(runtime());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    const ocr_dictionary_set& set = p->globals->dictionaries;
    for (int k = 0; k < 3; ++k) EXPECT_GT(set.parts[k].class_count, 0) << "basic and both user dictionaries, " << k;
    // Kept for the comparison after the second init: an unchanged address shows that the refused
    // call neither freed nor replaced the tables.
    const void* tables = set.loader_tables;
    EXPECT_NE(tables, nullptr);
    EXPECT_EQ(p->globals->encoding_mode, 1u);
    EXPECT_NE(p->bincore(), nullptr);
    EXPECT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0x20012u);
    EXPECT_EQ(set.loader_tables, tables);  // not loaded again
    EXPECT_EQ(folder().end(), 0u);
    // End puts the tables, class counts, encoding mode and binarization binding back to null or
    // zero, so nothing of SHIFT_JIS is left when ASCII is started below.
    EXPECT_EQ(set.loader_tables, nullptr);
    EXPECT_EQ(set.parts[0].class_count, 0);
    EXPECT_EQ(p->globals->encoding_mode, 0u);
    EXPECT_EQ(p->bincore(), nullptr);
    EXPECT_EQ(folder().end(), 0u);  // end before (another) init
    // ASCII starts with a null option block, where SHIFT_JIS answers 0x20002 for the same null.
    EXPECT_EQ(folder().init("ASCII", nullptr), 0u);
    EXPECT_EQ(p->globals->encoding_mode, 16u);
}

// Here no init has run at all, unlike the repeated end in the test above, so end meets globals
// that were never filled.
TEST_F(Lifecycle, EndBeforeInitAnswersZero) {
    ASSERT_NE(open(runtime()), nullptr);
    EXPECT_EQ(folder().end(), 0u);
}

// The calls depend on each other: a refused init must leave the engine unstarted, or the next one
// would answer 0x20012 instead of its own status.
TEST_F(Lifecycle, EncodingNamesAndOptionBlocks) {
    const OcrcoreProbe* p = open(runtime());
    ASSERT_NE(p, nullptr);
    // Encoding names are matched by case: the lower-case form is an unknown name, 0x20014.
    EXPECT_EQ(folder().init("shift_jis", &kNoLanguage), 0x20014u);
    // GBK is a known name, but not with this option block; the tests of the deliverable start it
    // with a null block.
    EXPECT_EQ(folder().init("GBK", &kNoLanguage), 0x2000eu);
    EXPECT_EQ(folder().init("SHIFT_JIS", nullptr), 0x20002u);  // the null block asks for the language module
    // A block that is present but refused for its content, which has a status of its own, apart
    // from the one for a null block.
    const ocr_init_options badNibble{8, 2};
    EXPECT_EQ(folder().init("SHIFT_JIS", &badNibble), 0x2000du);
    EXPECT_EQ(p->globals->dictionaries.loader_tables, nullptr);  // refused before loading
}

// This entry takes no encoding name, only a last option word, here 0.
TEST_F(Lifecycle, ZuvoOcrInitIsShiftJisWithTheOptionWord) {
    ASSERT_NE(open(runtime()), nullptr);
    auto init = folder().entry<zuvo_ocr_init_fn>("zuvo_ocr_init");
    const EngineFolder& f = folder();
    // The same call is made twice: 0 the first time, then 0x20012, which proves that the first
    // call really started the engine. The first two paths, the places of the reduction and mask
    // files, may be null.
    for (const ocr_status expected : {0u, 0x20012u})
        EXPECT_EQ(init(nullptr, nullptr, f.path(2).c_str(), f.path(3).c_str(), f.path(4).c_str(), f.path(5).c_str(),
                       f.path(6).c_str(), f.path(7).c_str(), nullptr, nullptr, 0),
                  expected);
}

// The binarization library lies in the folder, yet it is not kept when the table library is
// missing: the two are bound together or not at all. Init reports 0x20010 although the engine has
// started, so a caller that gets this status still has to call end.
TEST_F(Lifecycle, WithoutTheTableLibraryBinarizationIsUnboundButTheEngineStaysInitialised) {
    const OcrcoreProbe* p = open({bincore()});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0x20010u);
    EXPECT_EQ(p->globals->bincore, nullptr);
    EXPECT_EQ(p->bincore(), nullptr);
    EXPECT_EQ(p->table_entry("SetTableMaxLabel"), nullptr);
    // GetModuleHandleA finds loaded modules only, so null shows that the binarization library is
    // not left in the process.
    EXPECT_EQ(GetModuleHandleA(folder().windows_path("O9ipbincore.dll").c_str()), nullptr);
    // 0x20012 is the answer of a started engine; an unstarted one would have tried again and
    // answered 0x20010.
    EXPECT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0x20012u);
}

TEST_F(Lifecycle, ABinarizationEntryMissingLeavesNothingBound) {
    const OcrcoreProbe* p = open(runtime());
    ASSERT_NE(p, nullptr);
    // The library file stays in place and only the lookup of this one name fails, so init meets a
    // library it can load but not fully bind.
    plat::module_set_proc_failure("O9ipbincore", "NDG_SPNibFast", true);
    EXPECT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0x20010u);
    EXPECT_EQ(p->bincore(), nullptr);
    // The table library is present and intact here, but it is dropped together with the
    // binarization library.
    EXPECT_EQ(p->globals->tablecore, nullptr);
    // The dictionaries are loaded in spite of the error status, which is why the end below still
    // has something to release.
    EXPECT_NE(p->globals->dictionaries.loader_tables, nullptr);
    EXPECT_EQ(folder().end(), 0u);  // initialised all the same
    EXPECT_EQ(p->globals->dictionaries.loader_tables, nullptr);
}

// One engine meets four faults in a row and then starts normally. Each failed init must leave it
// unstarted, or the following case would answer 0x20012.
TEST_F(Lifecycle, DictionaryLoaderDetailsBecomeStatuses) {
    const OcrcoreProbe* p = open({bincore(), tablecore(), memcore()});
    ASSERT_NE(p, nullptr);
    // Opening the engine has already loaded the fake, so its handle can be looked up without
    // loading it again.
    HMODULE fake = GetModuleHandleA(folder().windows_path("memcore.dll").c_str());
    ASSERT_NE(fake, nullptr);
    auto fail_nth = plat::proc_cast<fake_memcore_fail_nth_fn>(GetProcAddress(fake, FAKE_MEMCORE_FAIL_NTH));
    auto init = folder().entry<zuvo_ocr_init_globalization_fn>("zuvo_ocr_init_globalization");
    const EngineFolder& f = folder();
    // The basic management file: missing, a folder (its read fails), a dictionary; then good
    // files with the loader's first allocation failing.
    const struct {
        // Passed in the place of f.path(3), the good basic management file. f.path(2) is a
        // dictionary: it can be read but has the wrong header, hence 0x20006, while the absent
        // file gives 0x20004.
        std::string management;
        bool no_memory;
        ocr_status status;
    } cases[] = {{f.windows_path("absent.mng"), false, 0x20004},
                 {f.windows_folder(), false, 0x20005},
                 {f.path(2), false, 0x20006},
                 {f.path(3), true, 0x10001}};
    for (const auto& c : cases) {
        // Taken anew for each case, so that blocks from loading the engine or from an earlier case
        // are not counted against this init.
        const int from = plat::proc_cast<fake_memcore_count_fn>(GetProcAddress(fake, FAKE_MEMCORE_COUNT))();
        // Armed right before init, so that the allocation that fails is one made by init and not
        // by the test's setup.
        if (c.no_memory) fail_nth(1);
        EXPECT_EQ(init(nullptr, nullptr, f.path(2).c_str(), c.management.c_str(), f.path(4).c_str(), f.path(5).c_str(),
                       f.path(6).c_str(), f.path(7).c_str(), nullptr, nullptr, "SHIFT_JIS", &kNoLanguage),
                  c.status)
            << c.management;
        // Disarmed after every case, so that the normal init at the end gets its memory.
        fail_nth(0);
        // A dictionary failure differs from a missing table library: the engine stays unstarted,
        // with no library bound, and there is nothing for end to do.
        EXPECT_EQ(p->globals->dictionaries.initialised, 0);
        EXPECT_EQ(p->globals->bincore, nullptr);
        EXPECT_EQ(p->globals->dictionaries.loader_tables, nullptr);
        EXPECT_EQ(blocks_kept(fake, from), 0u) << c.management;  // a failed start keeps nothing
    }
    EXPECT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
}

// A whole session with the built engine, in an order that matters: wrong files, good files, the
// bigram calls while started, end, the bigram call again, and a failed start.
TEST_F(Lifecycle, TheDeliverableLoadsTheGeneratedDictionaries) {
    ASSERT_NE(open({}), nullptr);
    namespace fs = std::filesystem;
    // A folder of its own keeps the deliverable apart from the engine the fixture placed one level
    // up, as both go by the same file name.
    const std::string real = folder().folder() + "/real";
    fs::create_directories(real);
    fs::copy_file(built(OCRCORE_FILE), real + "/libO9ipocrcore.so", fs::copy_options::overwrite_existing);
    for (const Beside& b : runtime()) fs::copy_file(b.file, real + "/" + b.name, fs::copy_options::overwrite_existing);
    // The fixture's engine goes before the deliverable is loaded, so the two are not in the
    // process together.
    folder().unload();
    // The loader takes the Windows path and the .dll name and finds the libO9ipocrcore.so copied
    // above.
    HMODULE engine = LoadLibraryA((folder().windows_folder() + "\\real\\O9ipocrcore.dll").c_str());
    ASSERT_NE(engine, nullptr);
    // The probe entry belongs to the engine the fixture opens; its absence shows that the
    // deliverable is the one loaded.
    EXPECT_EQ(GetProcAddress(engine, OCRCORE_PROBE_ENTRY), nullptr);
    auto init = plat::proc_cast<zuvo_ocr_init_globalization_fn>(GetProcAddress(engine, "zuvo_ocr_init_globalization"));
    auto end = plat::proc_cast<zuvo_ocr_end_fn>(GetProcAddress(engine, "zuvo_ocr_end"));
    // A dictionary in every place: the management headers are wrong.
    const char* d = folder().path(2).c_str();
    // This failure leaves the engine unstarted, so the init with the generated files can answer 0
    // and not 0x20012.
    EXPECT_EQ(init(nullptr, nullptr, d, d, d, d, d, d, nullptr, nullptr, "GBK", nullptr), 0x20006u);
    std::string p[8];
    const char* names[8] = {"reduction.bin", "mask.bin", "basic.dic", "basic.mng",
                            "user1.dic",     "user1.mng", "user2.dic", "user2.mng"};
    // The strings stay in p for the whole test, since init is given bare pointers into them and
    // later calls use the same paths.
    for (int i = 0; i < 8; ++i) p[i] = built(OCR_TEST_DICTIONARIES) + "/" + names[i];
    EXPECT_EQ(init(p[0].c_str(), p[1].c_str(), p[2].c_str(), p[3].c_str(), p[4].c_str(), p[5].c_str(), p[6].c_str(),
                   p[7].c_str(), nullptr, nullptr, "GBK", nullptr),
              0u);
    // The bigram exports: GBK loads no model and refuses a path; without an engine 0x20015.
    using init_bigram_fn = ocr_status(WINAPI*)(const char*, const char*, uint32_t);
    using end_bigram_fn = ocr_status(WINAPI*)(void);
    auto initBigram = plat::proc_cast<init_bigram_fn>(GetProcAddress(engine, "zuvo_ocr_init_bigram"));
    auto endBigram = plat::proc_cast<end_bigram_fn>(GetProcAddress(engine, "zuvo_ocr_end_bigram"));
    ASSERT_NE(initBigram, nullptr);
    ASSERT_NE(endBigram, nullptr);
    EXPECT_EQ(initBigram(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(initBigram(p[0].c_str(), nullptr, 0), 0x2000eu);
    EXPECT_EQ(endBigram(), 0u);
    EXPECT_EQ(end(), 0u);
    // The same call answered 0 before end, so the status depends on the engine being started and
    // not on the arguments.
    EXPECT_EQ(initBigram(nullptr, nullptr, 0), 0x20015u);
    const std::string missing = p[3] + ".absent";
    EXPECT_EQ(init(nullptr, nullptr, p[2].c_str(), missing.c_str(), p[4].c_str(), p[5].c_str(), p[6].c_str(),
                   p[7].c_str(), nullptr, nullptr, "GBK", nullptr),
              0x20004u);
    // The last init failed and left nothing started, so the library can go without another end.
    FreeLibrary(engine);
}

// The forwarding exports of the deliverable reach its own form-tagging and extraction bodies.
TEST_F(Lifecycle, TheDeliverableForwardsToItsOwnBodies) {
    // The engine is never started in this test: the calls pass null or empty records, and their
    // answers come from argument checks or from having nothing to do.
    ASSERT_NE(open({}), nullptr);
    namespace fs = std::filesystem;
    const std::string real = folder().folder() + "/real";
    fs::create_directories(real);
    fs::copy_file(built(OCRCORE_FILE), real + "/libO9ipocrcore.so", fs::copy_options::overwrite_existing);
    for (const Beside& b : runtime()) fs::copy_file(b.file, real + "/" + b.name, fs::copy_options::overwrite_existing);
    folder().unload();
    HMODULE engine = LoadLibraryA((folder().windows_folder() + "\\real\\O9ipocrcore.dll").c_str());
    ASSERT_NE(engine, nullptr);
    using tag_fn = ocr_status(WINAPI*)(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t);
    using free_fn = ocr_status(WINAPI*)(void*);
    // This entry and the next are called through one signature of five pointer-sized words, so a
    // missing record is passed as a plain 0.
    auto tag = plat::proc_cast<tag_fn>(GetProcAddress(engine, "zuvo_ocr_tag"));
    auto logical = plat::proc_cast<tag_fn>(GetProcAddress(engine, "zuvo_ocr_recognize_logical_structure"));
    auto freeData = plat::proc_cast<free_fn>(GetProcAddress(engine, "zuvo_ocr_identify_formtype_free_data"));
    ASSERT_NE(tag, nullptr);
    ASSERT_NE(logical, nullptr);
    ASSERT_NE(freeData, nullptr);
    // Only the presence of this export and the next is checked; neither is called.
    EXPECT_NE(GetProcAddress(engine, "zuvo_ocr_identify_formtype"), nullptr);
    EXPECT_NE(GetProcAddress(engine, "zuvo_ocr_form_discrimination_by_logical_structure"), nullptr);
    // Null records: the bodies' argument checks.
    EXPECT_EQ(tag(1, 0, 0, 0, 0), 0x20002u);
    EXPECT_EQ(logical(1, 0, 0, 0, 0), 0x20002u);
    EXPECT_EQ(freeData(nullptr), 0u);
    using keyword_fn = ocr_status(WINAPI*)(void*, void*, void*);
    auto keyword = plat::proc_cast<keyword_fn>(GetProcAddress(engine, "zuvo_ocr_extract_keyword"));
    ASSERT_NE(keyword, nullptr);
    EXPECT_EQ(keyword(nullptr, nullptr, nullptr), 0x20002u);
    // The extract-word exports: their bodies' answers.
    auto word = plat::proc_cast<keyword_fn>(GetProcAddress(engine, "zuvo_ext_ocr_extract_keyword"));
    ASSERT_NE(word, nullptr);
    EXPECT_EQ(word(nullptr, nullptr, nullptr), 0x20002u);
    using recog_fn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, void*);
    using region_fn = ocr_status(WINAPI*)(uint32_t, ocr_point, ocr_point, const ocr_rect*, uint32_t,
                                          ocr_document_structure*, void*);
    for (const char* name : {"zuvo_ocr_recog_extract_item", "zuvo_ocr_recog_extract_data"}) {
        auto recog = plat::proc_cast<recog_fn>(GetProcAddress(engine, name));
        ASSERT_NE(recog, nullptr) << name;
        EXPECT_EQ(recog(nullptr, nullptr, nullptr), 0x20002u) << name;
    }
    for (const char* name : {"zuvo_ocr_extract_item", "zuvo_ocr_extract_data"}) {
        auto region = plat::proc_cast<region_fn>(GetProcAddress(engine, name));
        ASSERT_NE(region, nullptr) << name;
        EXPECT_EQ(region(400, 0, 0, nullptr, 0, nullptr, nullptr), 0u) << name;  // no document: nothing to search
    }
    // The evaluation exports reach both bodies: without a document they answer 0x20002; the
    // tree array stays the caller's.
    using evaluate_fn = ocr_status(WINAPI*)(const ocr_document_input*, const void*, ocr_document_structure*, void*,
                                            void*, ls_logical_tree***);
    using free_tree_fn = void(WINAPI*)(ls_logical_tree**, uint32_t);
    auto evaluate = plat::proc_cast<evaluate_fn>(GetProcAddress(engine, "zuvo_ocr_extract_word_evaluate"));
    auto extended = plat::proc_cast<evaluate_fn>(GetProcAddress(engine, "zuvo_ocr_extended_extract_word_evaluate"));
    auto free_tree = plat::proc_cast<free_tree_fn>(GetProcAddress(engine, "zuvo_ocr_free_logical_tree"));
    ASSERT_NE(evaluate, nullptr);
    ASSERT_NE(extended, nullptr);
    ASSERT_NE(free_tree, nullptr);
    const ocr_evaluate_param param{nullptr, 0, 0, 0};
    zuvoocr_keyword definition{};
    ls_meta_logical_structure meta{};
    // The definition comes in two forms: version 1 passes the keyword record itself, version 2
    // wraps a logical structure in an extended parameter whose first field is the version.
    ocr_extended_param v2{2, 0, nullptr, &meta};
    for (const bool version2 : {false, true}) {
        ls_logical_tree** trees = nullptr;
        EXPECT_EQ(version2 ? extended(nullptr, &param, nullptr, &v2, nullptr, &trees)
                           : evaluate(nullptr, &param, nullptr, &definition, nullptr, &trees),
                  0x20002u)
            << "version " << (version2 ? 2 : 1);
        // The release runs after a failed evaluation, so it has to cope with an array pointer that
        // may still be the null it started as, even with a count of 1.
        free_tree(trees, 1);
    }
    // The verification exports: a document without text image has the page converted first,
    // by the extraction's own conversion (a null page: its argument check).
    using verify_fn = ocr_status(WINAPI*)(uintptr_t, uintptr_t, uintptr_t, void*, uintptr_t, uintptr_t, uintptr_t);
    using extended_verify_fn = ocr_status(WINAPI*)(uintptr_t, uintptr_t, uintptr_t, const ocr_extended_param*,
                                                   uintptr_t, uintptr_t, uintptr_t);
    auto verify = plat::proc_cast<verify_fn>(GetProcAddress(engine, "zuvo_ocr_verify_data_area"));
    auto extended_verify =
        plat::proc_cast<extended_verify_fn>(GetProcAddress(engine, "zuvo_ocr_extended_verify_data_area"));
    ASSERT_NE(verify, nullptr);
    ASSERT_NE(extended_verify, nullptr);
    ocr_document_structure doc{};
    const uintptr_t page = reinterpret_cast<uintptr_t>(&doc);
    EXPECT_EQ(verify(0, 0, page, &definition, 0, 0, 0), 0x20002u);
    // The version decides which pointer is filled: version 1 has the keyword definition and
    // version 2 the logical structure, with the other one null.
    const ocr_extended_param by_version[2] = {{1, 0, &definition, nullptr}, {2, 0, nullptr, &meta}};
    for (const ocr_extended_param& p : by_version)
        EXPECT_EQ(extended_verify(0, 0, page, &p, 0, 0, 0), 0x20002u) << p.version;
    // Neither failed conversion may leave an image in the caller's document.
    EXPECT_EQ(doc.subpixel_image, nullptr);
    FreeLibrary(engine);
}

// With the threads library beside the engine, each thread gets a record of its own on first use;
// no init is needed for that.
TEST_F(Lifecycle, ThreadRecordsStartWithTheirInitialValues) {
    const OcrcoreProbe* p = open({pthreads()});
    ASSERT_NE(p, nullptr);
    ocr_thread_data* t = p->get_thread_data();
    ASSERT_NE(t, nullptr);
    // A second request from the same thread must find the first record again, or values set in it
    // would be lost between calls.
    EXPECT_EQ(p->get_thread_data(), t);
    EXPECT_EQ(t->option_flags, 7);
    EXPECT_EQ(t->category_mask, 0xffffu);
    EXPECT_EQ(t->classifier_a, 1);
    EXPECT_EQ(t->classifier_b, 1);
    EXPECT_EQ(t->no_classifier, 0);
    // Only the address leaves the thread. The record is gone once the thread has ended, so its
    // fields are checked inside the lambda and the pointer is never followed outside it.
    ocr_thread_data* other = nullptr;
    std::thread([&] {
        other = p->get_thread_data();
        EXPECT_EQ(other->option_flags, 7);
        EXPECT_EQ(other->category_mask, 0xffffu);
    }).join();  // its record is released by the key's destructor
    // The record t is held throughout, so a different address proves that the other thread had a
    // separate one.
    EXPECT_NE(other, t);
    EXPECT_EQ(p->lock_recog(), 0);
    EXPECT_EQ(p->unlock_recog(), 0);
}

// Without the threads library no locks are made, yet the record and the lock calls still work, so
// callers need not tell the two forms apart.
TEST_F(Lifecycle, SingleThreadFormWithoutTheThreadsLibrary) {
    const OcrcoreProbe* p = open({});
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(p->globals->locks_made);
    ocr_thread_data* t = p->get_thread_data();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(p->get_thread_data(), t);
    EXPECT_EQ(p->lock_recog(), 0);
}

// The work area is sized from the loaded dictionaries, so init must come before it is created.
TEST_F(Lifecycle, WorkAreaSizedByTheDictionaries) {
    const OcrcoreProbe* p = open(runtime());
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(folder().init("SHIFT_JIS", &kNoLanguage), 0u);
    const ocr_dictionary_set& set = p->globals->dictionaries;
    // The first count is widened so that the whole sum is formed as size_t.
    const size_t classes = size_t(set.parts[0].class_count) + set.parts[1].class_count + set.parts[2].class_count;
    ASSERT_GT(classes, 0u);
    // The last element of the sized buffer is written below at sizing_word - 1, which a zero here
    // would turn into -1.
    ASSERT_GT(set.sizing_word, 0);
    ocr_work_area* a = p->create_work_area();
    ASSERT_NE(a, nullptr);
    // Multiples of 16 are what aligned SSE loads and stores require.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(a->thread, p->get_thread_data());
    EXPECT_EQ(a->dictionaries, &p->globals->dictionaries);
    // The last element of each buffer is written, so that a buffer made too short is overrun where
    // a memory checker can see it. With 100 classes in all, the index here is 799.
    a->class_words8[classes * 8 - 1] = 1;
    a->sized_buffer[set.sizing_word - 1] = 1;
    a->buffer16388[16387] = 1;
    p->free_work_area(a);
}

TEST_F(Lifecycle, WithoutSse2TheFastMatchingTableIsFreedAtEnd) {
    const OcrcoreProbe* p = open({bincore(), tablecore(), memcore()});
    ASSERT_NE(p, nullptr);
    HMODULE fake = GetModuleHandleA(folder().windows_path("memcore.dll").c_str());
    ASSERT_NE(fake, nullptr);
    auto count = plat::proc_cast<fake_memcore_count_fn>(GetProcAddress(fake, FAKE_MEMCORE_COUNT));
    const ocr_dictionary_set& set = p->globals->dictionaries;
    // Both rounds use the same engine, so the end of the first must leave it ready to start again
    // with the other setting.
    for (const bool sse2 : {false, true}) {
        if (!sse2) {
            plat::processor_feature_override(PF_XMMI64_INSTRUCTIONS_AVAILABLE, false);
            plat::processor_feature_override(PF_XMMI_INSTRUCTIONS_AVAILABLE, false);
        }
        const int from = count();
        const ocr_status s = folder().init("SHIFT_JIS", &kNoLanguage);
        // Cleared before the status is asserted, so that a failing assertion cannot leave the
        // overrides in place for later tests.
        plat::processor_feature_clear_overrides();
        ASSERT_EQ(s, 0u);
        // The second round uses the machine's own features, so it expects a processor with SSE2,
        // as x86-64 ones have.
        EXPECT_EQ(set.sse2, sse2 ? 1 : 0);
        const auto* tables = static_cast<const ocr_dictionary_tables*>(set.loader_tables);
        ASSERT_NE(tables, nullptr);
        EXPECT_EQ(tables->fast != nullptr, !sse2) << "the fast table is built only without SSE2";
        ASSERT_EQ(folder().end(), 0u);
        // Counted after end: what init took, with the fast table in the first round and without it
        // in the second, must all have been given back.
        EXPECT_EQ(blocks_kept(fake, from), 0u) << "sse2 " << sse2;
    }
}

// The library is loaded along with the engine, before any init. The current folder is compared
// before and after, because it belongs to the whole process and a change would move the host's
// relative paths.
TEST_F(Lifecycle, AuxcoreLoadsByItsFullPathWithoutMovingTheCurrentFolder) {
    char before[260];
    GetCurrentDirectoryA(sizeof before, before);
    const OcrcoreProbe* p = open({auxcore()});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->globals->auxcore_present, 1);
    EXPECT_EQ(folder().stub_log("AUXCORE.DLL"), "loaded");
    char after[260];
    GetCurrentDirectoryA(sizeof after, after);
    EXPECT_STREQ(before, after);
    // The folder is stored with its trailing backslash, so a file name can be appended directly.
    EXPECT_EQ(std::string(p->globals->engine_folder), folder().windows_folder() + "\\");
}

// The deliverable by name, called by a C program that passes the seven image words by value
// to the segmentation exports, as it does to the table exports.
TEST_F(Lifecycle, TheSegmentationExportsTakeTheSevenImageWordsByValue) {
    ASSERT_NE(open({}), nullptr);
    namespace fs = std::filesystem;
    const std::string real = folder().folder() + "/real";
    fs::create_directories(real);
    fs::copy_file(built(OCRCORE_FILE), real + "/libO9ipocrcore.so", fs::copy_options::overwrite_existing);
    for (const Beside& b : runtime()) fs::copy_file(b.file, real + "/" + b.name, fs::copy_options::overwrite_existing);
    folder().unload();
    HMODULE engine = LoadLibraryA((folder().windows_folder() + "\\real\\O9ipocrcore.dll").c_str());
    ASSERT_NE(engine, nullptr);
    // The C caller has its own declaration of the image words. If the sizes differed, the
    // arguments after the by-value block would be read from the wrong places.
    EXPECT_EQ(c_image_args_size(), sizeof(ocr_image_args));
    void* segment = reinterpret_cast<void*>(GetProcAddress(engine, "zuvo_ocr_segment"));
    void* textblock = reinterpret_cast<void*>(GetProcAddress(engine, "zuvo_ocr_textblock"));
    void* emf = reinterpret_cast<void*>(GetProcAddress(engine, "zuvo_ocr_textblock_emf"));
    auto result = plat::proc_cast<zuvo_ocr_result_fn>(GetProcAddress(engine, "zuvo_ocr_result"));
    auto freeEmf = plat::proc_cast<ocr_status(WINAPI*)(void*)>(GetProcAddress(engine, "zuvo_ocr_free_segment4_emf_result"));
    ASSERT_TRUE(segment && textblock && emf && result && freeEmf);

    // Three rows of character-sized blobs on a 512 x 400 page.
    constexpr int kStride = 64, kHeight = 400;
    // One bit per pixel, with the leftmost pixel in the top bit: x = 42 sets 0x20 in byte 5 of its
    // row. The blobs are 24 x 30, 8 pixels apart across and 20 down, so the first row of them
    // covers y 40 to 69 and the last y 140 to 169.
    std::vector<unsigned char> page(size_t(kStride) * kHeight, 0);
    for (int row = 0; row < 3; ++row)
        for (int k = 0; k < 10; ++k)
            for (int y = 40 + 50 * row; y < 40 + 50 * row + 30; ++y)
                for (int x = 40 + 32 * k; x < 40 + 32 * k + 24; ++x) page[size_t(y) * kStride + x / 8] |= 0x80 >> (x % 8);
    const std::vector<unsigned char> blank(page.size(), 0);
    for (void* entry : {segment, textblock}) {
        ocr_text_info info{};
        // A page without ink has a status of its own, and the call after it shows that this
        // failure does not disturb the next segmentation.
        EXPECT_EQ(c_call_segment(entry, blank.data(), kStride, kHeight, 300, 4, &info), 0x20008u);
        ASSERT_EQ(c_call_segment(entry, page.data(), kStride, kHeight, 300, 4, &info), 0u);
        ASSERT_GE(info.area_count, 1);
        // The caller owns the array for the result and sizes it by the count from the
        // segmentation, so the two calls go in this order. The result call names no page: it
        // answers for the segmentation just made.
        std::vector<ocr_result_area> areas(info.area_count);
        ocr_result r{areas.data(), uint32_t(areas.size()), nullptr, 0, nullptr, 0, nullptr, 0};
        ASSERT_EQ(result(&r), 0u);
        EXPECT_EQ(areas[0].kind, 0);  // text
    }
    // Three known characters on one line make one text block.
    std::vector<ocr_result_char> chars(3);
    // Each box is 30 wide with its right edge included: 100 to 129, 134 to 163 and 300 to 329. The
    // gaps are 4 and 136 pixels, and the wide one must still not split the block.
    const uint16_t x[3] = {100, 134, 300};
    for (int i = 0; i < 3; ++i) {
        chars[size_t(i)].candidates[0] = {uint16_t('A' + i), 10};
        // The unused candidate places are filled with code 0 and 0xFFFF, so only the first one
        // carries a character.
        for (int j = 1; j < 10; ++j) chars[size_t(i)].candidates[j] = {0, 0xFFFF};
        chars[size_t(i)].certainty = 900;
        chars[size_t(i)].box = {x[i], 100, uint16_t(x[i] + 29), 139};
        chars[size_t(i)].cut_box = chars[size_t(i)].box;
    }
    std::vector<uint32_t> flags(3, 0);
    ocr_segment_result out{};
    // The page is blank on purpose of the call: the block can only come from the character records
    // passed in.
    ASSERT_EQ(c_call_textblock_emf(emf, blank.data(), kStride, kHeight, 300, chars.data(), 3, flags.data(), &out), 0u);
    ASSERT_EQ(out.area_count, 1);
    EXPECT_EQ(out.areas[0].chars[0].candidates[0].code, 'A');
    // The flags went in as 0, so a 1 in each place shows that the call marked all three
    // characters.
    EXPECT_EQ(flags, (std::vector<uint32_t>{1, 1, 1}));
    // The areas in the result come from the engine, so they are given back before its library is
    // unloaded.
    EXPECT_EQ(freeEmf(&out), 0u);
    FreeLibrary(engine);
}

}  // namespace
}  // namespace enginetest
