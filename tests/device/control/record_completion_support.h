// The fixture of the record completion tests: a zeroed scanner record wired to the
// scanner object, a vendor page of the usual length, and the helpers that run the
// completion and read what it sent.
#pragma once

#include <cstring>
#include <vector>

#include "EscapeRecords.h"
#include "RecordCompletion.h"
#include "ScanSession.h"
#include "VQ415T.h"
#include "command_set_support.h"

namespace record_test {

inline DWORD U32At(const SCANNER_TABLE& t, size_t at) {
    DWORD v = 0;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(&t) + at, 4);
    return v;
}
inline WORD U16At(const SCANNER_TABLE& t, size_t at) {
    WORD v = 0;
    std::memcpy(&v, reinterpret_cast<const BYTE*>(&t) + at, 2);
    return v;
}

class RecordTest : public command_test::CommandSetTest {
protected:
    void SetUp() override {
        CommandSetTest::SetUp();
        ResetModules();
        vq::ResetEscapeModes();
        std::memset(&entry, 0, sizeof(entry));
        // The completion reads "the working record" through the scanner object.
        scan->SetScannerRecord(&entry.Table);
        page.assign(144, 0);
        page[4] = 139;
    }
    void TearDown() override {
        ResetModules();
        vq::ResetEscapeModes();
        CommandSetTest::TearDown();
    }
    static void ResetModules() {
        vq::ResetRecordCompletion();
        vq::ResetScanSession();
    }
    DWORD Complete() {
        scanner.vpdPages[0xF0] = page;
        scanner.ClearLog();
        return SC_InitializeScannerTable(scan.get(), 0, &entry);
    }
    // The allocation lengths of the vendor-page INQUIRYs sent, in order.
    std::vector<BYTE> PageReads() {
        std::vector<BYTE> lengths;
        for (const auto& e : scanner.LogOf(0x12))
            if (e.cdb[1] & 0x01) lengths.push_back(e.cdb[4]);
        return lengths;
    }
    void Firmware(const char* text) {
        std::vector<BYTE> answer(24, ' ');
        std::memcpy(answer.data(), text, std::strlen(text));
        scanner.diagnosticAnswers["GET FIRMVERSION "] = answer;
    }

    SCANNER_TABLE_ENTRY entry;
    std::vector<BYTE> page;
};

}  // namespace record_test
