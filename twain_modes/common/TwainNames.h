// Names of the TWAIN codes for the logs of the mode data sources. Each lookup gives the
// name of the first row with the code; an unknown code gives its decimal text, kept in a
// buffer of that table and of the calling thread, valid until the thread's next unmatched
// lookup in the same table.
#pragma once

#include <cstddef>

#include "twain/twain.h"

namespace tvip {

const char* ReturnCodeName(TW_UINT16 code);
const char* ConditionCodeName(TW_UINT16 code);
const char* DataGroupName(TW_UINT16 code);
const char* DataArgumentName(TW_UINT16 code);
const char* MessageName(TW_UINT16 code);
const char* CapabilityName(TW_UINT16 code);
const char* ContainerTypeName(TW_UINT16 code);
const char* ItemTypeName(TW_UINT16 code);
const char* ExtImageInfoName(TW_UINT16 code);
const char* DemoModeResultName(TW_UINT16 code);

// The rows themselves, for callers that walk a table.
struct NameRow {
    TW_UINT16 code;
    const char* name;  // null in the closing row
};
enum class NameTable {
    ReturnCodes,
    ConditionCodes,
    DataGroups,
    DataArguments,
    Messages,
    Capabilities,
    ContainerTypes,
    ItemTypes,
    ExtImageInfo,
    DemoModeResults,
};
// The rows of a table in lookup order, and their number (without the closing row).
const NameRow* NameTableRows(NameTable table, size_t* count);

}  // namespace tvip
