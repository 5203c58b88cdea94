// The scanners and installation folders the profile data source knows, and the
// conversions between their names, ids and kinds.
#pragma once

#include <string>

#include "twain/twain.h"

namespace CDemoMode {

// Which values of CAP_FEEDERENABLED a replay accepts for a scanner.
constexpr TW_UINT8 kFeederAcceptsTrue = 0x01;
constexpr TW_UINT8 kFeederAcceptsFalse = 0x02;

struct ScannerRow {
    TW_UINT16 ScannerId;  // 0 ends the table
    TW_UINT8 kind;
    TW_UINT8 feederFlags;
    const char* name;
};

struct FolderKindRow {
    TW_UINT8 kind;
    const char* name;  // null ends the table
};

const ScannerRow* ScannerTable();
const FolderKindRow* FolderKindTable();

class CUtil {
public:
    // The id of the scanner with exactly that name; 0 (and a log line) when none has it.
    static TW_UINT16 ConvScannerName(const char* name);
    // The name and feeder flags of the scanner with that id; an empty name and flags 0
    // (and a log line) when none has it.
    static const char* ConvScannerID(TW_UINT16 id, TW_UINT8* feederFlags);
    // The scanner's kind; 0 (and a log line) for an unknown id.
    static TW_UINT8 GetScannerKind(TW_UINT16 id);
    // The kind of an installation folder by its last name, letter case aside; 0 for any
    // name the table does not hold.
    static TW_UINT8 GetFolderKind(const std::string& folder);
};

}  // namespace CDemoMode
