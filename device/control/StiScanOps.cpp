/*
 * Creates the still-image transport and runs the operations that need more than one SCSI command.
 * Opening goes from a device name or model name to a device entry, then to a created and locked
 * device, and ends with two private escapes. The device list kept in the CSti is shared state: the
 * open fills it, and the name query later reads the port from its current entry.
 */
#include "StiScanOps.h"

#include <cstring>
#include <string>

#include "Trace.h"
#include "win32/debug.h"
#include "win32/memory.h"
#include "win32/strings.h"

namespace vq {

namespace {

// Location numbers of the reports of this file (category kLocTransportCreate).
enum : DWORD {
    kLocKindRejected = 301,
    kLocManagerFailed = 302,
    kLocCreateDeviceFailed = 303,
};

// Compares the UTF-8 form of the local name without regard to case, up to 128 characters. A null
// on either side is no match.
bool LocalNameIs(const STI_DEVICE_INFORMATIONW* entry, const char* modelName) {
    return entry && entry->pszLocalName && modelName &&
           _strnicmp(plat::utf16_to_utf8(entry->pszLocalName).c_str(), modelName, 128) == 0;
}

// The field must be at least one byte, or field - 1 wraps around. A 129-byte field takes up to 128
// bytes of text and the terminator; longer text is cut.
void CopyText(BYTE* out, size_t field, const std::string& text) {
    const size_t n = text.size() < field - 1 ? text.size() : field - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
}

}  // namespace

// The ASPI kind is accepted too. Having no command server of its own, it gets the system
// still-image manager in CreateManager.
std::unique_ptr<CSti> CreateStiTransport(DWORD kind) {
    switch (kind) {
    case kInterfaceSystemSti:
    case kInterfaceAspi:
    case kInterfaceCommandServer6:
    case kInterfaceCommandServer9:
    case kInterfaceCommandServer10:
    case kInterfaceNetworkLink:
    case kInterfaceJobLink:
        break;
    default:
        LocationReport(kLocTransportCreate, kLocKindRejected, kind);
        return nullptr;
    }
    auto sti = std::make_unique<CSti>(kind);
    const HRESULT hr = sti->CreateManager(kind);
    if (FAILED(hr)) {
        LocationReport(kLocTransportCreate, kLocManagerFailed, static_cast<DWORD>(hr));
        return nullptr;
    }
    return sti;
}

// Tries the exact device name first and the model name second. The loop runs at most twice, since
// a failed creation repeats only while fromInfo is set.
WORD OpenStillImage(CSti& sti, WORD mode, const char* modelName, const char* stiDeviceName) {
    std::u16string name;
    bool fromInfo = false;
    DWORD index = 0;

    if (stiDeviceName && *stiDeviceName) {
        const std::u16string wanted = plat::utf8_to_utf16(std::string(stiDeviceName, strnlen(stiDeviceName, 129)));
        HRESULT hr = S_OK;
        STI_DEVICE_INFORMATIONW* info = sti.GetDeviceInfo(wanted.c_str(), &hr);
        // The record is a copy owned here: SetDeviceList takes it over on a match, otherwise it
        // must be freed.
        if (info && LocalNameIs(info, modelName)) {
            sti.SetDeviceList(info, 0, 1);
            name = wanted;
            fromInfo = true;
        } else if (info) {
            LocalFree(info);
        }
    }

    for (;;) {
        if (!fromInfo) {
            // Reading the list replaces, and so frees, a one-entry list left by the first pass.
            if (FAILED(sti.ReadDeviceList())) {
                OutputDebugStringA("STI FAILURE: GetDeviceList\n");
                return 0;
            }
            const int found = sti.FindDeviceByLocalName(modelName);
            if (found >= 0) {
                index = static_cast<DWORD>(found);
                name = sti.GetDeviceEntry(index)->szDeviceInternalName;
            }
        }
        // A probe stops here with 1 for a device found, before anything is created or locked. An
        // empty name answers 0 in every mode.
        if (mode == kOpenProbeOnly || name.empty()) return name.empty() ? 0 : 1;

        const HRESULT hr = sti.CreateDevice(name.c_str());
        if (SUCCEEDED(hr)) break;
        if (fromInfo) {
            // The named device could not be opened: look for the model in the list instead.
            fromInfo = false;
            // Without this, a second pass that finds no model would try the same name again.
            name.clear();
            continue;
        }
        OutputDebugStringA("STI FAILURE: CreateDevice\n");
        LocationReport(kLocTransportCreate, kLocCreateDeviceFailed, static_cast<DWORD>(hr));
        if (hr == E_ACCESSDENIED) return kOpenAccessDenied;
        if (hr == REGDB_E_CLASSNOTREG) return kOpenClassNotRegistered;
        return 0;
    }

    sti.LockDevice(2000);
    // Passing the list's own start keeps the list and only moves the current index to the opened
    // device.
    sti.SetDeviceList(sti.GetDeviceEntry(0), index, sti.GetDeviceCount());
    sti.EscapeFunction5(0);
    sti.EscapeFunction6(0);
    return 1;
}

BOOL StiEscapeOperation1(CSti& sti, DWORD flag) {
    sti.EscapeFunction7(flag);
    return 0;
}

BOOL StiEscapeOperation2(CSti& sti, DWORD a) {
    sti.EscapeFunction8(a);
    return 1;
}

BOOL StiEscapeOperation3(CSti& sti, BYTE out[8]) {
    sti.EscapeFunction9(out);
    return 1;
}

// The zeroed status makes an answer that leaves the online state unwritten count as offline. A
// failed call, or no open device, also gives 4.
DWORD StiIsOnline(CSti& sti) {
    STI_DEVICE_STATUS status;
    std::memset(&status, 0, sizeof(status));
    status.dwSize = sizeof(status);
    status.StatusMask = STI_DEVSTATUS_ONLINE_STATE;
    const HRESULT hr = sti.GetDeviceStatus(&status);
    return SUCCEEDED(hr) && (status.dwOnlineState & STI_ONLINESTATE_OPERATIONAL) ? 0 : 4;
}

BOOL StiGetDeviceNames(CSti& sti, BYTE* buffer) {
    if (!buffer) return 0;
    // Clearing all 162 bytes leaves the port text empty when there is no current entry or it has
    // no port name.
    std::memset(buffer, 0, kDeviceNamesSize);
    CopyText(buffer, kDeviceNamesPortOffset, plat::utf16_to_utf8(sti.DeviceName()));
    const STI_DEVICE_INFORMATIONW* entry = sti.GetCurrentDeviceEntry();
    if (entry && entry->pszPortName)
        CopyText(buffer + kDeviceNamesPortOffset, kDeviceNamesSize - kDeviceNamesPortOffset,
                 plat::utf16_to_utf8(entry->pszPortName));
    return 1;
}

// Each destination needs two bytes; a null one is skipped.
BOOL StiGetVersionTexts(BYTE* first, BYTE* second) {
    for (BYTE* out : {first, second}) {
        if (!out) continue;
        out[0] = '-';
        out[1] = 0;
    }
    return 1;
}

}  // namespace vq
