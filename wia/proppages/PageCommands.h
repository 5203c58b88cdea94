// The commands the pages send, the vendor diagnostic texts, the sense texts, the test
// whether a TWAIN driver holds a scanner, the EEPROM image reading by model group and the
// EEPROM dump file.
#pragma once

#include <string>
#include <vector>

#include "ModelTable.h"
#include "StiAccess.h"

namespace proppages {

constexpr DWORD kInquirySize = 96;
constexpr DWORD kVitalProductSize = 100;
constexpr DWORD kEepromImageSize = 511;
constexpr DWORD kDumpRecordSize = 2308;

// The vendor diagnostic texts by kind (1 to 8); kinds 1 and 2 differ for groups 7 and 12.
std::string DiagnosticText(int kind, WORD group);

// One command: its CDB, and the status block it fills.
struct PageCommand {
    SCSI_ESCAPE_COMMAND64 record{};
    SCSI_ESCAPE_STATUS status{};
    PageCommand(std::initializer_list<BYTE> cdb);
};

bool Inquiry(CStiAccess& sti, BYTE data[kInquirySize]);
bool InquiryVitalProduct(CStiAccess& sti, BYTE data[kVitalProductSize]);
// SEND DIAGNOSTIC with the 16-byte text of `kind` and the payload behind it.
bool SendDiagnosticText(CStiAccess& sti, WORD group, int kind, const std::vector<BYTE>& payload = {});
// RECEIVE DIAGNOSTIC RESULTS of `length` bytes (the buffer is cleared first).
bool ReceiveDiagnosticResults(CStiAccess& sti, BYTE* data, WORD length);

// The EEPROM image as the Device Set page reads it for the group: `image` (511 bytes) is
// cleared, `length` gets the group's image length (0 when the group reads none).
bool ReadEepromImage(CStiAccess& sti, WORD group, BYTE image[kEepromImageSize], DWORD* length);

// Firmware versions ("GET FIRMVERSION "): 12 bytes.
bool ReadFirmwareVersions(CStiAccess& sti, WORD group, BYTE reply[12]);

// MODE SENSE of page 0x34 (12 bytes; byte 6 is the sleep timer).
bool ModeSense34(CStiAccess& sti, BYTE reply[12]);
// MODE SELECT of `page` (0x34 or 0x3D) with `value` at byte 6 of the page.
bool ModeSelect(CStiAccess& sti, BYTE page, BYTE value);
// GET HARDWARE STATUS of `length` bytes.
bool GetHardwareStatus(CStiAccess& sti, BYTE* reply, WORD length);
// The power-mode command: 6 quick start, 7 low power.
bool SetPowerMode(CStiAccess& sti, BYTE mode);
// SEND DIAGNOSTIC with the self-test bit, and REQUEST SENSE (18 bytes).
bool SelfTest(CStiAccess& sti);
bool RequestSense(CStiAccess& sti, BYTE sense[18]);
// SEND of data type 0x85: the 128-byte image.
bool SendImage85(CStiAccess& sti, const BYTE image[128]);

// Sense text of byte 2 × 65536 + ASC × 256 + ASCQ, from the module's strings.
UINT SenseTextId(DWORD key);
std::string SenseText(HINSTANCE module, DWORD key);

// True when a TWAIN driver holds a scanner (its mutexes exist). Only opens mutexes.
bool TwainHoldsScanner();

// "EEP" + the product identifier cut after its last lower-case letter + ".bin", with
// every character but letters, digits, '-' and '_' replaced by '_'.
std::string DumpFileName(const BYTE inquiry[kInquirySize]);
// The 2,308-byte record.
std::vector<BYTE> DumpRecord(const BYTE* eeprom, const BYTE inquiry[kInquirySize], const BYTE vpd[kVitalProductSize],
                             ULONGLONG created);
// Writes the record below the Windows folder; false when the file cannot be made.
bool WriteEepromDump(const BYTE* eeprom, const BYTE inquiry[kInquirySize], const BYTE vpd[kVitalProductSize]);

}  // namespace proppages
