// The capability id table, the model's enabling lists and the reset order.
#pragma once

#include "capabilities/Capability.h"

namespace vq {

// The object of a capability id (the low 16 bits count), or null.
CCapability* GetCapabilityObject(DWORD id);
// True for every vendor id (bit 15) and for the ids of the supported and extended lists.
bool IsCapabilityEnabled(DWORD id);
// The ids CAP_ResetAll walks, ended by 0xFFFF.
const WORD* ResetOrder();

struct CapabilityEntry {
    WORD wId;
    CCapability* pObject;
};
// The whole table, in id order.
const CapabilityEntry* CapabilityTable(size_t* count);

}  // namespace vq
