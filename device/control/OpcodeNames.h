// The names under which the traces show each opcode of the command set.
#pragma once

#include "win32/types.h"

namespace vq {

struct OPCODE_NAME {
    WORD wOpcode;
    const char* pszName;
};

constexpr WORD kOpcodeNameEnd = 9999;

// The table, in its order, ended by the record whose opcode is kOpcodeNameEnd.
extern const OPCODE_NAME g_OpcodeNames[];

// The name of an opcode, or null for an opcode the table does not hold.
const char* OpcodeName(BYTE opcode);

// Hands the table to the traces.
void InstallOpcodeNames();

}  // namespace vq
