// The profile tool's data-source connection over arbitrary manager and driver answers: each
// call takes its return code and the bytes of its reply from the input, so identities come
// unterminated, status words and events take any value and enumerations run as long as the
// input says.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ScanProc.h"
#include "ui/messages.h"
#include "ui/ui.h"

namespace {

const uint8_t* g_data = nullptr;
size_t g_left = 0;

bool take(void* out, size_t n) {
    if (g_left < n) return false;
    std::memcpy(out, g_data, n);
    g_data += n;
    g_left -= n;
    return true;
}

uint8_t byte_or(uint8_t fallback) {
    uint8_t b = fallback;
    take(&b, 1);
    return b;
}

TW_UINT16 WINAPI fuzz_manager(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (g_left == 0) return dat == DAT_IDENTITY && msg == MSG_GETNEXT ? TWRC_ENDOFLIST : TWRC_FAILURE;
    const TW_UINT16 rc = byte_or(TWRC_FAILURE) % 10;
    switch (dat) {
    case DAT_IDENTITY:
        if (msg == MSG_GETFIRST || msg == MSG_GETNEXT || msg == MSG_OPENDS) take(data, sizeof(TW_IDENTITY));
        break;
    case DAT_STATUS: take(data, sizeof(TW_STATUS)); break;
    case DAT_EXT_STATUS2: take(data, 6); break;
    case DAT_EXT_STATUS: take(data, 4); break;
    case DAT_EXT_INTERNALERROR: take(data, 12); break;
    case DAT_USERINTERFACE:
        if (msg == MSG_ENABLEDSUIONLY) {
            const int posts = byte_or(1) % 5;
            for (int i = 0; i < posts; ++i) PostMessageA(nullptr, WM_USER + byte_or(0), 0, 0);
        }
        break;
    case DAT_EVENT: {
        auto* event = static_cast<pTW_EVENT>(data);
        take(&event->TWMessage, sizeof event->TWMessage);
        break;
    }
    default: break;
    }
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        plat::ui_set_message_box_hook([](const plat::MessageBoxRecord&) { return IDYES; });
        CScanProc::UseManagerEntry(fuzz_manager);
        return true;
    }();
    (void)ready;
    g_data = data;
    g_left = size;
    {
        CScanProc proc;
        proc.OpenDSM();
        proc.OpenDS("Tavolin IP vq-5100QZ #0");
        proc.EnableDSUIOnly();
        proc.GetErrorCode();
        proc.CheckErrorCode(2, 0, "fuzz", 1);
        int kind = 0, detail = 0;
        if (take(&kind, sizeof kind) && take(&detail, sizeof detail)) proc.ShowErrorBox(kind, detail, "fuzz", 2);
        proc.CloseDS();
        proc.CloseDSM();
        proc.UnloadDSM();
    }  // the destructor walks down whatever state is left
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    }
    plat::ui_clear_message_boxes();
    return 0;
}
