// The engine as other libraries bind it: the built library loaded by name through the
// platform loader, on its own or from a folder beside the fake memory-control library that
// records (and on request refuses) every allocation.
#pragma once

#include <elf.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "O9ipbincore.h"
#include "fake_memcore.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace bintest {

// The twenty exports, the first six in the order of the first engine tests.
inline const char* const kExports[] = {"Otsu",
                                       "FreeBinImg",
                                       "NiblackDeltaG",
                                       "Niblack_DeltaG_NoizeRemove",
                                       "Niblack_DeltaG_NoizeRemove_fast",
                                       "Niblack_DeltaG_NoizeRemove_Tensen_fast",
                                       "Niblack_DeltaG_PostProcess_SubPixel",
                                       "Niblack_DeltaG_PostProcess_SubPixel_Fast",
                                       "Niblack_DeltaG_PostProcess_SubPixel_Smooth2",
                                       "NDG_SPNibFast",
                                       "NDG_SPOtsu",
                                       "NDG_TSubNibFast",
                                       "EdgeNib_SPNibFast",
                                       "EdgeNib_SPOtsu",
                                       "BlkOtsu_SubPixel_Niblack",
                                       "BlkOtsu_SubPixel_NiblackF",
                                       "BlkOtsu_SubPixel_Otsu",
                                       "BlkOtsu_TSubNibFast",
                                       "BinarizeMobile",
                                       "GetCharImg"};

// An out pointer a call must leave alone.
inline char* const kUntouched = reinterpret_cast<char*>(0x5);

// The engine's entries, bound by name.
struct Engine {
    // Owned by this struct: load() takes the handle and the destructor gives it back, so tests
    // pass an Engine by reference and do not copy it.
    HMODULE module = nullptr;
    OtsuFn otsu = nullptr;
    FreeBinImgFn freeImage = nullptr;
    NiblackDeltaGFn niblack = nullptr;
    Niblack_DeltaG_NoizeRemoveFn noise = nullptr;
    Niblack_DeltaG_NoizeRemove_fastFn fast = nullptr;
    Niblack_DeltaG_NoizeRemove_Tensen_fastFn tensen = nullptr;
    Niblack_DeltaG_PostProcess_SubPixelFn postProcess = nullptr;
    Niblack_DeltaG_PostProcess_SubPixel_FastFn postProcessFast = nullptr;
    Niblack_DeltaG_PostProcess_SubPixel_Smooth2Fn postProcessSmooth2 = nullptr;
    NDG_SPNibFastFn spNibFast = nullptr;
    NDG_SPOtsuFn spOtsu = nullptr;
    NDG_TSubNibFastFn tsubNibFast = nullptr;
    EdgeNib_SPNibFastFn edgeSpNibFast = nullptr;
    EdgeNib_SPOtsuFn edgeSpOtsu = nullptr;
    BlkOtsu_SubPixel_NiblackFn blkNiblack = nullptr;
    BlkOtsu_SubPixel_NiblackFFn blkNiblackF = nullptr;
    BlkOtsu_SubPixel_OtsuFn blkOtsu = nullptr;
    BlkOtsu_TSubNibFastFn blkTsub = nullptr;
    BinarizeMobileFn mobile = nullptr;
    GetCharImgFn charImg = nullptr;
    // These three belong to the fake library, not to the engine. They stay null after load() and
    // are set by bind_fake(), so tests on the plain BincoreExports fixture must not call them.
    fake_memcore_count_fn callCount = nullptr;
    fake_memcore_call_fn call = nullptr;
    fake_memcore_fail_nth_fn failNth = nullptr;

    // Stores the export's address in one of the fields above and reports whether the name was
    // found. The field's own type picks Fn, so a name paired with the wrong field still compiles;
    // the pairs in load() have to be kept right by hand.
    template <class Fn>
    bool bind(Fn* fn, const char* name) {
        *fn = plat::proc_cast<Fn>(GetProcAddress(module, name));
        return *fn != nullptr;
    }
    bool load(const std::string& windowsPath) {
        module = LoadLibraryA(windowsPath.c_str());
        if (!module) return false;
        // The && chain stops at the first missing name: the fields after it stay null and the
        // result is false, while module stays held until the destructor runs.
        return bind(&otsu, "Otsu") && bind(&freeImage, "FreeBinImg") && bind(&niblack, "NiblackDeltaG") &&
               bind(&noise, "Niblack_DeltaG_NoizeRemove") && bind(&fast, "Niblack_DeltaG_NoizeRemove_fast") &&
               bind(&tensen, "Niblack_DeltaG_NoizeRemove_Tensen_fast") &&
               bind(&postProcess, "Niblack_DeltaG_PostProcess_SubPixel") &&
               bind(&postProcessFast, "Niblack_DeltaG_PostProcess_SubPixel_Fast") &&
               bind(&postProcessSmooth2, "Niblack_DeltaG_PostProcess_SubPixel_Smooth2") &&
               bind(&spNibFast, "NDG_SPNibFast") && bind(&spOtsu, "NDG_SPOtsu") &&
               bind(&tsubNibFast, "NDG_TSubNibFast") && bind(&edgeSpNibFast, "EdgeNib_SPNibFast") &&
               bind(&edgeSpOtsu, "EdgeNib_SPOtsu") && bind(&blkNiblack, "BlkOtsu_SubPixel_Niblack") &&
               bind(&blkNiblackF, "BlkOtsu_SubPixel_NiblackF") && bind(&blkOtsu, "BlkOtsu_SubPixel_Otsu") &&
               bind(&blkTsub, "BlkOtsu_TSubNibFast") && bind(&mobile, "BinarizeMobile") &&
               bind(&charImg, "GetCharImg");
    }
    // The fake memory-control library loaded beside the engine, when there is one.
    bool bind_fake(const std::string& windowsPath) {
        // GetModuleHandleA finds a library already in the process and takes no reference. So
        // load() must have run first and brought the fake in, and the destructor has nothing to
        // release for it.
        HMODULE fake = GetModuleHandleA(windowsPath.c_str());
        if (!fake) return false;
        callCount = plat::proc_cast<fake_memcore_count_fn>(GetProcAddress(fake, FAKE_MEMCORE_COUNT));
        call = plat::proc_cast<fake_memcore_call_fn>(GetProcAddress(fake, FAKE_MEMCORE_CALL));
        failNth = plat::proc_cast<fake_memcore_fail_nth_fn>(GetProcAddress(fake, FAKE_MEMCORE_FAIL_NTH));
        // All three are needed, since calls(), allocations(), live_blocks() and the tests call
        // through them without checking for null.
        return callCount && call && failNth;
    }
    // The bound pointers may lead nowhere once the library is released, so images must go back
    // through freeImage before the Engine ends. After a failed LoadLibraryA there is no handle to
    // release.
    ~Engine() {
        if (module) FreeLibrary(module);
    }
};

// The names a shared object defines for others, read from its dynamic symbol table.
inline std::set<std::string> defined_dynamic_symbols(const std::string& file) {
    // A file that cannot be opened gives no bytes, hence an empty set, which then differs from the
    // expected names in the test.
    std::ifstream in(file, std::ios::binary);
    // The extra parentheses round the first iterator keep this line from being parsed as a
    // function declaration. Stream buffer iterators read raw bytes and skip no white space.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    // The size check covers the header alone. The offsets that follow are taken from the file, so
    // the argument must be a complete 64-bit ELF object in the host's byte order.
    if (bytes.size() < sizeof(Elf64_Ehdr)) return names;
    const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + eh->e_shoff);
    for (int i = 0; i < eh->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) continue;
        // For a symbol table section, sh_link is the index of the string table that its st_name
        // offsets count from.
        const char* strings = bytes.data() + sections[sections[i].sh_link].sh_offset;
        const auto* syms = reinterpret_cast<const Elf64_Sym*>(bytes.data() + sections[i].sh_offset);
        for (size_t j = 0; j < sections[i].sh_size / sizeof(Elf64_Sym); ++j) {
            // The binding is the upper four bits of st_info: 0x12 is binding 1 (global) and type 2
            // (function).
            const int bind = ELF64_ST_BIND(syms[j].st_info);
            // Undefined entries are imports and local ones cannot be bound by others, so both are
            // left out. The reserved first entry of the table is undefined and drops out the same
            // way.
            if (syms[j].st_shndx != SHN_UNDEF && (bind == STB_GLOBAL || bind == STB_WEAK)) names.insert(strings + syms[j].st_name);
        }
    }
    return names;
}

// The engine as the program's folder holds it.
class BincoreExports : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so the tests can call the
        // entries without checking them again.
        ASSERT_TRUE(engine_.load(BINCORE_LIBRARY_NAME));
    }
    Engine engine_;
};

// A copy of the engine in a fresh folder beside the fake memory-control library.
class BincoreWithMemcore : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        namespace fs = std::filesystem;
        folder_ = root() + "/engine";
        fs::create_directories(folder_);
        // Both copies must be in place before the load below. They are stored as lib<name>.so and
        // asked for as <name>.dll. copy_file without options throws when the target exists, so the
        // folder has to be new.
        fs::copy_file(testsupport::from_program_folder(O9IPBINCORE_FILE), folder_ + "/libO9ipbincore.so");
        fs::copy_file(testsupport::from_program_folder(FAKE_MEMCORE_FILE), folder_ + "/libmemcore.so");
        const std::string windowsFolder = plat::unmap_path(folder_);
        ASSERT_TRUE(engine_.load(windowsFolder + "\\O9ipbincore.dll"));
        // Succeeds only if loading the engine has already loaded the fake from this folder, which
        // makes it a check on the whole arrangement.
        ASSERT_TRUE(engine_.bind_fake(windowsFolder + "\\memcore.dll"));
    }
    // The length of the fake's call log. Tests note it before an engine call and pass it as `from`
    // below, so that earlier calls do not count.
    int calls() const { return engine_.callCount(); }
    // Allocation calls since `from`.
    std::vector<FakeMemcoreCall> allocations(int from) const {
        std::vector<FakeMemcoreCall> out;
        for (int i = from; i < calls(); ++i) {
            const FakeMemcoreCall* c = engine_.call(i);
            const std::string entry = c->entry;
            // Refused requests are in the log with a null result and are kept here, so the size of
            // the list is the number of attempts, not of blocks.
            if (entry == "malloc__" || entry == "calloc__" || entry == "realloc__") out.push_back(*c);
        }
        return out;
    }
    // Blocks made since `from` and not released.
    int live_blocks(int from) const {
        // Replays the log instead of subtracting counts, so an address that is handed out again is
        // handled: made, freed and made again counts as one live block.
        std::set<void*> live;
        for (int i = from; i < calls(); ++i) {
            const FakeMemcoreCall* c = engine_.call(i);
            const std::string entry = c->entry;
            if ((entry == "malloc__" || entry == "calloc__") && c->result) live.insert(c->result);
            // A failed realloc leaves the old block valid, so the set changes on success alone.
            // Erasing comes before inserting because the block may stay at the same address; the
            // other order would lose it.
            if (entry == "realloc__" && c->result) {
                live.erase(c->block);
                live.insert(c->result);
            }
            if (entry == "free__" && c->block) live.erase(c->block);
        }
        return static_cast<int>(live.size());
    }
    std::string folder_;
    Engine engine_;
};

}  // namespace bintest
