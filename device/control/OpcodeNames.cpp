/*
 * Finds the display name of a command opcode by walking a sentinel-ended table from its start, and
 * registers that search with the trace code so that traces can turn opcodes into text.
 */
#include "OpcodeNames.h"

#include "Trace.h"

namespace vq {

const OPCODE_NAME g_OpcodeNames[] = {
    {0x16, "Reserve Unit"},
    {0x17, "Release Unit"},
    {0x12, "Inquiry"},
    {0x1D, "Send Diagnostic"},
    {0x00, "Test Unit Ready"},
    {0x24, "Set Window"},
    {0x31, "Object Position"},
    {0x28, "Read"},
    {0x1B, "Scan"},
    {0x34, "Get Data Buffer Status"},
    {0x2A, "Send"},
    {0xC1, "Endorser"},
    {0x15, "Mode Select"},
    {0x1A, "Mode Sense"},
    {0xC0, "Set Subwindow"},
    {0x1C, "Receive Diagnostic Result"},
    {0xC2, "Get Hardware Status"},
    {0xF0, "Window Data"},
    {0x03, "Request Sense"},
    {0xF1, "Scanner Control"},
    {0xC3, "Get Hardware Status2"},
    {0xC4, "Get Hardware Status3"},
    {0xC5, "Get Hardware Status4"},
    {kOpcodeNameEnd, nullptr},
};

// An opcode is a single byte, at most 255, so it cannot equal the end value 9999; a miss runs to
// the last record and gives null.
const char* OpcodeName(BYTE opcode) {
    for (const OPCODE_NAME* n = g_OpcodeNames; n->wOpcode != kOpcodeNameEnd; ++n)
        if (n->wOpcode == opcode) return n->pszName;
    return nullptr;
}

void InstallOpcodeNames() { SetOpcodeNameLookup(OpcodeName); }

}  // namespace vq
