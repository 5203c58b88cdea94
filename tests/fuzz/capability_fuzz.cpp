// Fuzz target: one capability message with the bytes as its container, as an application
// hands it to the driver (CAP_DispatchCapability) or the driver to the object
// (CAP_CapsOperation), under varying ComplianceFlags, protocol and scanner record bits;
// then the driver's value operations with the bytes as their value. The engine's state
// carries over from one input to the next, as it does across a session.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "DeviceDescription.h"
#include "EscapeSwitches.h"
#include "VQ415T.h"
#include "capabilities/CapabilityTable.h"
#include "capabilities/ScannerRecord.h"
#include "win32/memory.h"

namespace {

constexpr size_t kHeader = 11;
constexpr size_t kSizeRows = 64;

// The driver's size-limit table (16-byte rows): maximum widths and lengths from the input.
BYTE g_SizeTable[kSizeRows * 16];

HGLOBAL Block(const uint8_t* data, size_t size) {
    HGLOBAL h = GlobalAlloc(GHND, size ? size : 1);
    if (!h) return nullptr;
    void* p = GlobalLock(h);
    if (size) std::memcpy(p, data, size);
    GlobalUnlock(h);
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    size_t count = 0;
    const vq::CapabilityEntry* table = vq::CapabilityTable(&count);
    const WORD id = table[data[0] % count].wId;
    const TW_UINT16 msg = data[1] % 10;
    const BYTE route = data[5];
    // A record selected again now and then, with some of the option bits the rules read.
    if (!g_pScannerTable || (route & 0x80))
        CAP_GetScannerTablePtr((route & 0x40) ? 30 : 29, (data[9] & 0x80) ? g_SizeTable : nullptr);
    g_pScannerTable->dwOptions ^= data[6] & 0x0F;
    g_pScannerTable->dwDuplexUnit = data[6] & 0x10 ? 0 : 1;
    g_pScannerTable->wSkewCheck = data[6] & 0x20 ? 1 : 0;
    g_pScannerTable->dwFunctionMask3 ^= (data[6] & 0x40) ? 0x20 : 0;
    // The bits the page-length, layout and list rules read.
    const BYTE bits = data[8];
    g_pScannerTable->dwImageOptions ^= (bits & 0x01 ? 0x40 : 0) | (bits & 0x02 ? 0x802 : 0);
    g_pScannerTable->dwFunctionMask1 ^= bits & 0x04 ? 0x40 : 0;
    g_pScannerTable->dwFunctionMask2 ^= (bits & 0x08 ? 0x40000 : 0) | (bits & 0x10 ? 0x400000 : 0);
    g_pScannerTable->dwFunctionMask3 ^= bits & 0x20 ? 0x200000 : 0;
    g_pScannerTable->dwBufferKind = bits & 0x40 ? 0x400000 : 0x100;
    g_pScannerTable->dwCropSizeLevel = data[9] & 0x07;
    g_pScannerTable->wSizeIndex = data[9] & 0x3F;
    if (bits & 0x80) std::memset(g_SizeTable + (data[9] & 0x3F) * 16 + 8, data[7], 8);
    vq::EscapeSwitches& switches = vq::EscapeSwitchState();
    switches.wSizeCheckOff = data[9] & 0x40 ? 1 : 0;
    switches.wAutoRotate = data[9] & 0x01;
    switches.dwCustomLanguage = data[9] & 0x02;
    // The imprinter, cache-mode, quality-check and output bits of the vendor rules.
    const BYTE vendor = data[10];
    g_pScannerTable->wImprinter = vendor & 0x01 ? (data[7] & 0x0F) * 0x11 : 0;
    g_pScannerTable->wImprinter2 = vendor & 0x02 ? 1 : 0;
    vq::DeviceDescriptionCopy().ImprinterOption = vendor & 0x04 ? 1 : 0;
    if (vendor & 0x08) {
        g_pScannerTable->wModelKey = 82;
        g_pScannerTable->wCacheModes = data[7] & 0x0F;
    }
    DWORD* codes = nullptr;
    DWORD codeCount = 0;
    if ((vendor & 0x10) && vq::GetExtFunctionList(g_pScannerTable, &codes, &codeCount) && codeCount)
        codes[0] = (data[7] & 1) ? 0x80000003 : 0x8000003E;
    switches.dwOffModeAvailable = vendor & 0x20 ? 1 : 0;
    g_pScannerTable->dwFunctionMask3 ^= vendor & 0x40 ? 0x1000 : 0;
    vq::SetComplianceFlags(vendor & 0x80 ? 107 : data[3] & 0x7F);

    TW_IDENTITY origin{};
    origin.ProtocolMajor = data[4] & 3;
    origin.ProtocolMinor = data[4] >> 4;
    TW_CAPABILITY cap{};
    cap.Cap = id;
    cap.ConType = data[2] & 0x80 ? data[2] : 3 + (data[2] % 4);
    HGLOBAL input = (route & 0x02) ? nullptr : Block(data + kHeader, size - kHeader);
    cap.hContainer = input;
    if (route & 0x01) {
        CAP_CapsOperation(msg, &cap);
    } else {
        TWAIN_TRIPLET triplet{(route & 0x04) ? nullptr : &origin, 1, 1, msg, &cap};
        TW_UINT16 condition = 0;
        CAP_DispatchCapability(&triplet, &condition);
    }
    // An answer replaces the request's container; the request's own block stays the caller's.
    if (cap.hContainer && cap.hContainer != input) GlobalFree(cap.hContainer);
    if (input) GlobalFree(input);

    // The driver's value operations, on a buffer that ends with zeros (strings end there).
    if (route & 0x08) {
        alignas(8) BYTE value[600] = {};
        const size_t n = size - kHeader < 512 ? size - kHeader : 512;
        std::memcpy(value, data + kHeader, n);
        switch ((route >> 4) & 3) {
        case 0: CAP_InitCapability(id, value); break;
        case 1: CAP_SetUpdatingData(id, value); break;
        case 2: CAP_GetSettingData(id, value); break;
        default: {
            LONG isCurrent = 0;
            CAP_CheckItemExist(id, value, &isCurrent);
            WORD r = 300;
            CAP_GetResolutionList(id, static_cast<int8_t>(data[7]), &r);
            CAP_AdjustResolutionList(id, static_cast<int8_t>(data[7]) % 16);
            break;
        }
        }
    }
    if (data[7] == 0xFF) CAP_ResetAll();
    if (data[7] == 0xFE) {
        void* slot = nullptr;
        CAP_Escape(id, data[9] & 3, &slot);
    }
    // Every answer was freed above; only the two resolutions' list blocks may live on.
    static const size_t baseline = plat::global_live_blocks();
    if (plat::global_live_blocks() > baseline + 2) std::abort();
    return 0;
}
