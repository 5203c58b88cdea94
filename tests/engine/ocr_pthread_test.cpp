/*
 * Checks the binding of the threads functions: which library a load takes, what the functions
 * answer once it is bound, and what the fallback answers when none is found. The
 * PthreadBindingTest cases lay out a folder with ProbeFolder, load the probe library from it and
 * call through the ServicesProbe table it returns, so they work on that library's own binding
 * state. A load comes first there, because its result, 1 or 0, settles which behaviour follows.
 * The last test stands apart and calls the processor check directly.
 */
#include "ocr_pthread.h"

#include <gtest/gtest.h>

#include <errno.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "probe_folder.h"
#include "test_root.h"

namespace {

using probetest::ProbeFolder;

// The Linux folder of a loaded module.
std::string folder_of_module(const char* name) {
    // GetModuleHandleA only looks the module up and adds no reference, so nothing has to be
    // released here. The returned length n bounds the string, and map_path turns the Windows path
    // into a Linux one before the file name is cut off.
    char buf[4096];
    DWORD n = GetModuleFileNameA(GetModuleHandleA(name), buf, sizeof buf);
    // Length 0 means the call failed; the empty result is caught by the assertion in SetUp.
    if (n == 0) return std::string();
    return std::filesystem::path(plat::map_path(std::string(buf, n))).parent_path().string();
}

class PthreadBindingTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // The loader's last resort is the library path, which holds the platform library's
        // folder: without the stand-in there, a folder without it stays without it.
        const std::string platformFolder = folder_of_module("platform.dll");
        // A fatal failure in SetUp makes googletest skip the test body, so a wrong environment
        // shows up here and not as a puzzling load result.
        ASSERT_FALSE(platformFolder.empty());
        ASSERT_FALSE(std::filesystem::exists(platformFolder + "/pthread.so"))
            << "run with LD_LIBRARY_PATH=" << ENGINE_SERVICES_ENV << " (the platform library is in " << platformFolder
            << ")";
    }
    std::string folder(const std::string& name) { return root() + "/Program Files/" + name; }
};

// Passed to record_run as its argument. The test sets result beforehand and reads calls and on
// afterwards; plain fields are enough because a run has ended, by join or inside create, before
// they are read.
struct RoutineRun {
    int calls = 0;
    pthread_t on{};
    void* result = nullptr;
};

// pthread_self here is the C library's own, not a table entry, so the stored thread can be
// compared with the caller's in both modes.
void* record_run(void* argument) {
    RoutineRun* run = static_cast<RoutineRun*>(argument);
    ++run->calls;
    run->on = pthread_self();
    return run->result;
}

// Without the threads library.

TEST_F(PthreadBindingTest, FallbackLoadFailsAndACreatedThreadRunsAtOnce) {
    // The empty list leaves the probe library alone in its folder. The table t lies inside that
    // library and is valid only while engine keeps it loaded.
    ProbeFolder engine(folder("Engine"), {});
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, t->pthread_load(engine.windows_folder().c_str()));
    EXPECT_EQ(0, t->pthread_load(""));
    EXPECT_EQ(0, t->pthread_available());

    RoutineRun run;
    run.result = reinterpret_cast<void*>(0x1234);
    pthread_t id = 0;
    ASSERT_EQ(0, t->pthread_create(&id, nullptr, record_run, &run));
    EXPECT_EQ(1, run.calls);  // before create returned, on this very thread
    EXPECT_TRUE(pthread_equal(pthread_self(), run.on));
    EXPECT_EQ(1u, id);
    void* result = nullptr;
    EXPECT_EQ(0, t->pthread_join(id, &result));
    EXPECT_EQ(run.result, result);
    EXPECT_EQ(OCR_PTHREAD_ESRCH, t->pthread_join(id, &result));

    // Detach frees the slot and drops the result; exit does nothing.
    ASSERT_EQ(0, t->pthread_create(&id, nullptr, record_run, &run));
    EXPECT_EQ(0, t->pthread_detach(id));
    EXPECT_EQ(OCR_PTHREAD_ESRCH, t->pthread_join(id, nullptr));
    EXPECT_EQ(OCR_PTHREAD_ESRCH, t->pthread_detach(id));
    // Fallback ids run from 1 to 256, so 0 and 257 are the nearest values outside the range.
    EXPECT_EQ(OCR_PTHREAD_ESRCH, t->pthread_join(0, nullptr));
    EXPECT_EQ(OCR_PTHREAD_ESRCH, t->pthread_join(257, nullptr));
    t->pthread_exit(nullptr);
    EXPECT_EQ(2, run.calls);
}

TEST_F(PthreadBindingTest, FallbackHoldsTwoHundredFiftySixThreads) {
    ProbeFolder engine(folder("Engine"), {});
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, t->pthread_load(engine.windows_folder().c_str()));
    RoutineRun run;
    pthread_t id = 0;
    // No thread is joined here, so each finished one keeps its slot: round i gets id i + 1, and
    // the last round, i = 255, gets 256.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(0, t->pthread_create(&id, nullptr, record_run, &run)) << i;
    EXPECT_EQ(256u, id);
    EXPECT_EQ(256, run.calls);
    pthread_t refused = 0;
    EXPECT_EQ(OCR_PTHREAD_ESRCH, t->pthread_create(&refused, nullptr, record_run, &run));
    EXPECT_EQ(256, run.calls);  // the routine did not run
    // A joined slot is the next one taken.
    ASSERT_EQ(0, t->pthread_join(17, nullptr));
    ASSERT_EQ(0, t->pthread_create(&id, nullptr, record_run, &run));
    EXPECT_EQ(17u, id);
}

TEST_F(PthreadBindingTest, FallbackKeysAreOneTableForTheProcess) {
    ProbeFolder engine(folder("Engine"), {});
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, t->pthread_load(engine.windows_folder().c_str()));
    pthread_key_t keys[3] = {};
    // Keys also count from 1, and a freed one is given out again: after 1 is deleted while 2 and 3
    // stay in use, the next create returns 1.
    for (pthread_key_t& k : keys) ASSERT_EQ(0, t->pthread_key_create(&k, nullptr));
    EXPECT_EQ(1u, keys[0]);
    EXPECT_EQ(2u, keys[1]);
    EXPECT_EQ(3u, keys[2]);
    EXPECT_EQ(0, t->pthread_key_delete(1));
    pthread_key_t again = 0;
    ASSERT_EQ(0, t->pthread_key_create(&again, nullptr));
    EXPECT_EQ(1u, again);

    int value = 5;
    // Key 2 exists but has no value yet, which reads as null. Key 9 was never created and reads as
    // null too, so only set and delete report it, with EINVAL.
    EXPECT_EQ(nullptr, t->pthread_getspecific(2));
    EXPECT_EQ(0, t->pthread_setspecific(2, &value));
    EXPECT_EQ(&value, t->pthread_getspecific(2));
    EXPECT_EQ(OCR_PTHREAD_EINVAL, t->pthread_setspecific(9, &value));
    EXPECT_EQ(nullptr, t->pthread_getspecific(9));
    EXPECT_EQ(OCR_PTHREAD_EINVAL, t->pthread_key_delete(9));
    EXPECT_EQ(OCR_PTHREAD_EINVAL, t->pthread_key_delete(0));

    pthread_key_t k = 0;
    // Keys 1, 2 and 3 are in use, so i from 3 to 255 creates 253 more and fills the table at 256;
    // the create after that is refused.
    for (int i = 3; i < 256; ++i) ASSERT_EQ(0, t->pthread_key_create(&k, nullptr)) << i;
    EXPECT_EQ(256u, k);
    EXPECT_EQ(OCR_PTHREAD_EINVAL, t->pthread_key_create(&k, nullptr));

    // Every load that finds no library starts from an empty table.
    EXPECT_EQ(0, t->pthread_load(engine.windows_folder().c_str()));
    // Key 2 held &value before the reload, and key 1 is free again after it.
    EXPECT_EQ(nullptr, t->pthread_getspecific(2));
    ASSERT_EQ(0, t->pthread_key_create(&k, nullptr));
    EXPECT_EQ(1u, k);
}

TEST_F(PthreadBindingTest, FallbackMutexOperationsAreNotImplemented) {
    ProbeFolder engine(folder("Engine"), {});
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(0, t->pthread_load(engine.windows_folder().c_str()));
    pthread_mutex_t m;
    // Even init answers ENOSYS, so m is never set up and a caller must not count on locking in
    // this mode.
    EXPECT_EQ(OCR_PTHREAD_ENOSYS, t->pthread_mutex_init(&m, nullptr));
    EXPECT_EQ(OCR_PTHREAD_ENOSYS, t->pthread_mutex_lock(&m));
    EXPECT_EQ(OCR_PTHREAD_ENOSYS, t->pthread_mutex_trylock(&m));
    EXPECT_EQ(OCR_PTHREAD_ENOSYS, t->pthread_mutex_unlock(&m));
    EXPECT_EQ(OCR_PTHREAD_ENOSYS, t->pthread_mutex_destroy(&m));
}

// With the stand-in beside the library.

TEST_F(PthreadBindingTest, BoundThreadsRunOnAnotherThreadAndMutexesWork) {
    ProbeFolder engine(folder("Engine"), {probetest::kPthreadStandin});
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    ASSERT_EQ(1, t->pthread_load(engine.windows_folder().c_str()));
    EXPECT_NE(0, t->pthread_available());

    RoutineRun run;
    run.result = reinterpret_cast<void*>(0x4321);
    pthread_t id;
    ASSERT_EQ(0, t->pthread_create(&id, nullptr, record_run, &run));
    void* result = nullptr;
    // The join has to come before run is read: the routine writes it on another thread.
    ASSERT_EQ(0, t->pthread_join(id, &result));
    EXPECT_EQ(run.result, result);
    EXPECT_EQ(1, run.calls);
    EXPECT_FALSE(pthread_equal(pthread_self(), run.on));

    pthread_mutex_t m;
    ASSERT_EQ(0, t->pthread_mutex_init(&m, nullptr));
    EXPECT_EQ(0, t->pthread_mutex_lock(&m));
    // A default mutex is not recursive, so trylock reports EBUSY even to the thread that holds it.
    // The expected code is the system's own from errno.h, not one of the OCR_PTHREAD_ codes of the
    // fallback.
    EXPECT_EQ(EBUSY, t->pthread_mutex_trylock(&m));
    EXPECT_EQ(0, t->pthread_mutex_unlock(&m));
    EXPECT_EQ(0, t->pthread_mutex_trylock(&m));
    EXPECT_EQ(0, t->pthread_mutex_unlock(&m));
    EXPECT_EQ(0, t->pthread_mutex_destroy(&m));

    pthread_key_t key;
    int value = 1;
    ASSERT_EQ(0, t->pthread_key_create(&key, nullptr));
    EXPECT_EQ(0, t->pthread_setspecific(key, &value));
    EXPECT_EQ(&value, t->pthread_getspecific(key));
    EXPECT_EQ(0, t->pthread_key_delete(key));
    // Pairs with the one load above, so the count is back at zero before engine is unloaded.
    t->pthread_unload();
}

TEST_F(PthreadBindingTest, LoadsAreCountedAndTheLastUnloadFrees) {
    ProbeFolder engine(folder("Engine"), {probetest::kPthreadStandin});
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    const std::string library = engine.windows_path(OCR_PTHREAD_LIBRARY_NAME);
    // The folder as given, with its own backslash, and none (the bare name, found beside
    // the library).
    for (const std::string& given : {engine.windows_folder(), engine.windows_folder() + "\\", std::string()}) {
        SCOPED_TRACE(given);
        ASSERT_EQ(1, t->pthread_load(given.c_str()));
        // The count goes 1, 2 with the loads and 1, 0 with the unloads: after the first unload the
        // library is still bound, after the second it is gone.
        ASSERT_EQ(1, t->pthread_load(given.c_str()));
        t->pthread_unload();
        EXPECT_NE(0, t->pthread_available());
        EXPECT_NE(nullptr, GetModuleHandleA(library.c_str()));
        t->pthread_unload();
        EXPECT_EQ(0, t->pthread_available());
        EXPECT_EQ(nullptr, GetModuleHandleA(library.c_str()));
    }
    // Unloading with nothing bound changes nothing.
    t->pthread_unload();
    EXPECT_EQ(0, t->pthread_available());
}

TEST_F(PthreadBindingTest, ConcurrentLoadsAndUnloadsKeepTheCount) {
    // Table calls on several threads each load the library at their start and release it on
    // return: no reference may be lost, nor the library freed under a holder.
    ProbeFolder engine(folder("Engine"), {probetest::kPthreadStandin});
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    const std::string given = engine.windows_folder();
    std::atomic<int> failures{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 4; ++c)
        callers.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                // Between its own load and unload a caller holds a reference, so the library must
                // be available whatever the other threads do.
                if (t->pthread_load(given.c_str()) != 1 || !t->pthread_available()) ++failures;
                t->pthread_unload();
            }
        });
    for (std::thread& c : callers) c.join();
    // 4 threads with 50 pairs each make 200 loads and 200 unloads, which must balance to zero.
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, t->pthread_available());
    EXPECT_EQ(nullptr, GetModuleHandleA(engine.windows_path(OCR_PTHREAD_LIBRARY_NAME).c_str()));
}

TEST_F(PthreadBindingTest, TheEnginesFolderIsTheOnlyPlaceLookedIn) {
    // A stand-in in the system folder and in another program's folder: a load from the
    // engine's own folder, which lacks it, takes neither; the bare name still finds the
    // system folder's.
    ProbeFolder engine(folder("Engine"), {});
    ProbeFolder other(folder("Other"), {probetest::kPthreadStandin});
    std::filesystem::create_directories(plat::system_folder());
    std::filesystem::copy_file(probetest::kPthreadStandin.file, plat::system_folder() + "/pthread.so",
                               std::filesystem::copy_options::overwrite_existing);
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    for (const std::string& given : {engine.windows_folder(), engine.windows_folder() + "\\"}) {
        SCOPED_TRACE(given);
        EXPECT_EQ(0, t->pthread_load(given.c_str()));
        EXPECT_EQ(0, t->pthread_available());
    }
    ASSERT_EQ(1, t->pthread_load(""));
    // The full path tells the system folder's library from the one in Other.
    EXPECT_NE(nullptr, GetModuleHandleA("C:\\Windows\\System32\\pthread.dll"));
    t->pthread_unload();
    EXPECT_EQ(0, t->pthread_available());
}

TEST_F(PthreadBindingTest, AStandInWithoutTrylockIsRefused) {
    // The C library defines pthread_mutex_trylock, but the loader serves only the module's
    // own names.
    ProbeFolder engine(folder("Engine"), {probetest::kPthreadWithoutTrylock});
    const ServicesProbe* t = engine.load();
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(0, t->pthread_load(engine.windows_folder().c_str()));
    EXPECT_EQ(0, t->pthread_available());
    // A refused library must be released as well, and the mutex calls then answer as in the
    // fallback.
    EXPECT_EQ(nullptr, GetModuleHandleA(engine.windows_path(OCR_PTHREAD_LIBRARY_NAME).c_str()));
    pthread_mutex_t m;
    EXPECT_EQ(OCR_PTHREAD_ENOSYS, t->pthread_mutex_init(&m, nullptr));
}

// The processor test.

int feature_sse2(unsigned feature) { return feature == OCR_CPU_FEATURE_SSE2; }
// Answers yes to SSE and no to SSE2, the pair for which ocr_cpu_has_sse2 has to look further.
int feature_sse_only(unsigned feature) { return feature == OCR_CPU_FEATURE_SSE; }
int feature_none(unsigned) { return 0; }

TEST(CpuFeatures, Sse2ComesFromTheSystemThenFromTheProcessor) {
    ocr_cpu_set_feature_query(feature_sse2);
    EXPECT_EQ(1, ocr_cpu_has_sse2());
    ocr_cpu_set_feature_query(feature_none);
    EXPECT_EQ(0, ocr_cpu_has_sse2());
    // SSE without an answer on SSE2: the processor's identification decides.
    ocr_cpu_set_feature_query(feature_sse_only);
#if defined(__x86_64__)
    // SSE2 belongs to the x86-64 baseline, so 1 is certain there; elsewhere nothing is expected.
    EXPECT_EQ(1, ocr_cpu_has_sse2());
#endif
    // The query stays set beyond the test, so null takes the local function out again.
    ocr_cpu_set_feature_query(nullptr);
#if defined(__x86_64__)
    EXPECT_EQ(1, ocr_cpu_has_sse2());
#endif
}

}  // namespace
