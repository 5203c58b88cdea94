/*
 * Builds a driver installation out of symbolic links, loads a data source from it and gives tests
 * ways to call it and read what the fakes recorded. SetUp saves Path, Install lays out the
 * folders, Load binds DS_Entry, and Call or CallFromWorker go through that pointer. The journal
 * helpers read the journal afresh each time, so they reflect the calls made so far. TearDown
 * undoes the process-wide effects, loaded modules and Path, before the root goes away.
 */
#include "mode_source_fixture.h"

#include <cstdio>
#include <filesystem>
#include <functional>

#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/paths.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace modetest {
namespace fs = std::filesystem;

void ModeSourceTest::SetUp() {
    testsupport::RootedTest::SetUp();
    // With no buffer the call returns the size including the terminator, or 0 if the variable is
    // absent. A Path of 4 characters gives need = 5 here, then got = 4 below, and the resize drops
    // the terminator.
    const DWORD need = GetEnvironmentVariableA("Path", nullptr, 0);
    m_hadPath = need > 0;
    if (m_hadPath) {
        m_path.assign(need, '\0');
        const DWORD got = GetEnvironmentVariableA("Path", &m_path[0], need);
        m_path.resize(got < need ? got : 0);
    }
}

void ModeSourceTest::TearDown() {
    Unload();
    // The configuration library stays loaded once a data source loaded it, as the host
    // process would keep it; the next test's data source is to load its own.
    for (int i = 0; i < 8; ++i) {
        // GetModuleHandleA adds no reference, so each pass drops exactly one. The limit of 8 keeps
        // the loop from running forever if the module refuses to go.
        HMODULE config = GetModuleHandleA("TVIPModeConfig.dll");
        if (!config) break;
        FreeLibrary(config);
    }
    // A null value deletes the variable, which keeps an absent Path apart from an empty one.
    SetEnvironmentVariableA("Path", m_hadPath ? m_path.c_str() : nullptr);
    testsupport::RootedTest::TearDown();
}

std::string ModeSourceTest::DriverFolder() const { return "C:\\Windows\\twain_32\\" + m_layout.driverFolderName; }
std::string ModeSourceTest::DsFolder() const { return DriverFolder() + "\\" + m_layout.dsFolderName; }
std::string ModeSourceTest::Linux(const std::string& winPath) const { return plat::map_path(winPath); }

// Call it once per root: create_symlink throws if the link already exists. The target is not
// checked, so a missing built file only shows up when it is loaded.
void ModeSourceTest::Install(const std::string& builtFile, const Layout& layout) {
    // Must be stored before DsFolder() is used below, as the folder names are read from m_layout.
    m_layout = layout;
    const fs::path driver = plat::windows_folder() + "/twain_32/" + layout.driverFolderName;
    const fs::path ds = driver / layout.dsFolderName;
    fs::create_directories(ds);
    const fs::path fakes = testsupport::from_program_folder(TWAIN_DRIVER_FAKES_FOLDER);
    auto link = [](const fs::path& target, const fs::path& at) { fs::create_symlink(target, at); };
    const fs::path built = builtFile;
    link(built, ds / built.filename());
    if (layout.configLibrary) link(fakes / "libTVIPModeConfig.so", ds / "libTVIPModeConfig.so");
    if (layout.commonLibrary) link(fakes / "libo9DCmn.so", driver / "libo9DCmn.so");
    if (layout.coreDriver) link(fakes / "libwqoxtwin.so", driver / "libwqoxtwin.so");
    if (layout.clientDriver) link(fakes / "libwqoxtwcl.so", driver / "libwqoxtwcl.so");
    m_dsFile = DsFolder() + "\\" + built.filename().string();
    m_app.Id = 7;
}

void ModeSourceTest::Load() {
    m_module = LoadLibraryA(m_dsFile.c_str());
    ASSERT_NE(m_module, nullptr) << m_dsFile;
    m_entry = plat::proc_cast<DSENTRYPROC>(GetProcAddress(m_module, "DS_Entry"));
    ASSERT_NE(m_entry, nullptr);
}

// Tests may unload early and TearDown unloads again; clearing the handle makes the second call do
// nothing.
void ModeSourceTest::Unload() {
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
    m_entry = nullptr;
}

// Needs a successful Load first, as m_entry is null before it and after Unload.
TW_UINT16 ModeSourceTest::Call(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data, pTW_IDENTITY origin) {
    return m_entry(origin ? origin : &m_app, DG, DAT, MSG, data);
}

namespace {
struct WorkerCall {
    std::function<TW_UINT16()> run;
    // The same value is returned when no thread could be created, so a call that did not run
    // cannot pass for TWRC_SUCCESS.
    TW_UINT16 result = 0xFFFF;
};
DWORD WINAPI run_call(LPVOID p) {
    auto* c = static_cast<WorkerCall*>(p);
    c->result = c->run();
    return 0;
}
}  // namespace

TW_UINT16 ModeSourceTest::CallFromWorker(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) {
    WorkerCall c;
    c.run = [&] { return Call(DG, DAT, MSG, data); };
    HANDLE t = CreateThread(nullptr, 0, run_call, &c, 0, nullptr);
    EXPECT_NE(t, nullptr);
    if (!t) return 0xFFFF;
    // The thread uses c and the captured arguments on this stack frame, so the function must not
    // return before it has ended.
    WaitForSingleObject(t, INFINITE);
    CloseHandle(t);
    return c.result;
}

std::vector<JournalLine> ModeSourceTest::JournalOf(const std::string& module) const {
    std::vector<JournalLine> out;
    for (auto& line : twainfake::ReadJournal())
        if (!line.empty() && line[0] == module) out.push_back(line);
    return out;
}

// Keeps journal order across both driver variants, which lets tests check by index which call came
// first.
std::vector<JournalLine> ModeSourceTest::DriverCalls() const {
    std::vector<JournalLine> out;
    for (auto& line : twainfake::ReadJournal())
        if (line.size() > 1 && (line[0] == "wqoxtwin" || line[0] == "wqoxtwcl") && line[1] == "DS_Entry")
            out.push_back(line);
    return out;
}

int ModeSourceTest::Count(const std::string& module, const std::string& what) const {
    int n = 0;
    for (auto& line : JournalOf(module))
        if (line.size() > 1 && line[1] == what) ++n;
    return n;
}

// Upper case without a prefix, to match the journal's text: address 0x1a2b gives "1A2B" and null
// gives "0".
std::string ModeSourceTest::Hex(const void* p) {
    char text[32];
    snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

std::string ModeSourceTest::ReadText(const std::string& linuxPath) { return testsupport::read_file(linuxPath); }

}  // namespace modetest
