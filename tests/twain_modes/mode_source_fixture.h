// Installs a mode data source under the test's root the way the driver's installation
// lays it out, beside the driver fakes, and loads it:
//   C:\Windows\twain_32\<driver folder>\            wqoxtwin, wqoxtwcl, o9DCmn, wqoxtwinGui.ini
//   C:\Windows\twain_32\<driver folder>\<DS folder>\ the data source and TVIPModeConfig
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDriverState.h"
#include "test_root.h"
#include "twain/twain.h"
#include "win32/types.h"

namespace modetest {

struct Layout {
    std::string driverFolderName = "WQOMNIX";
    std::string dsFolderName = "Modes";
    bool configLibrary = true;
    bool commonLibrary = true;
    bool coreDriver = true;
    bool clientDriver = true;
};

using JournalLine = std::vector<std::string>;

class ModeSourceTest : public testsupport::RootedTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Links the data source (the built file) into the DS folder and the fakes around it.
    void Install(const std::string& builtFile, const Layout& layout = Layout());
    // Loads the installed data source and binds its DS_Entry.
    void Load();
    void Unload();
    TW_UINT16 Call(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data, pTW_IDENTITY origin = nullptr);
    // Calls from a new thread of the process and waits for it.
    TW_UINT16 CallFromWorker(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data);

    // Windows spellings of the folders.
    std::string DriverFolder() const;
    std::string DsFolder() const;
    std::string Linux(const std::string& winPath) const;

    // The journal lines of one module ("wqoxtwin", "o9DCmn", ...).
    std::vector<JournalLine> JournalOf(const std::string& module) const;
    // The driver's DS_Entry calls, either variant.
    std::vector<JournalLine> DriverCalls() const;
    int Count(const std::string& module, const std::string& what) const;

    static std::string Hex(const void* p);
    static std::string ReadText(const std::string& linuxPath);

    TW_IDENTITY m_app{};
    HMODULE m_module = nullptr;
    DSENTRYPROC m_entry = nullptr;
    Layout m_layout;
    std::string m_dsFile;  // Windows path of the installed data source

private:
    // The process's `Path` before the test: the data sources add their driver folder to it.
    bool m_hadPath = false;
    std::string m_path;
};

}  // namespace modetest
