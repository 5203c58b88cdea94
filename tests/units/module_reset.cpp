// Every test meets the linked-in plug-in code as a fresh load would: the module records,
// settings and bound libraries of one test are not handed to the next.
#include <gtest/gtest.h>

#include "FaceUnits.h"
#include "FormRecognition.h"
#include "win32/module.h"

namespace {

// The plug-in files a test loaded, with the references the face plug-in takes of its own
// file (the linked-in code, attached to no folder, takes the one beside the program): left
// loaded, the next test's lookups of the name would find them.
void unload_plugin_files() {
    for (const char* name : {"O9ipOpenSource.o9u", "O9ipFormRecognition.o9u"})
        for (int i = 0; i < 8; ++i) {
            HMODULE m = GetModuleHandleA(name);
            if (!m) break;
            FreeLibrary(m);
        }
}

void reset_units() {
    formunit::ResetModule();
    faceunit::ResetModule();
    unload_plugin_files();
}

class PluginStateReset : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override { reset_units(); }
    void OnTestEnd(const testing::TestInfo&) override { reset_units(); }
};

const bool kRegistered = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new PluginStateReset);
    return true;
}();

}  // namespace
