// The status poll and its events: GetStatus, the notification handle with its event
// thread, the capability list of events and the one command, and the small IWiaMiniDrv
// operations around them (device command, Plug and Play events, error texts, release).
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "DriverBuild.h"
#include "DriverLog.h"
#include "DriverModule.h"
#include "DriverSettings.h"
#include "WiaScannerDevice.h"
#include "com/com.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/resources.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/threads.h"

namespace wiadrv {

namespace {

// Answers the status polls of the Windows imaging service and turns scanner buttons into WIA
// events. GetStatus asks the scan API for a button code, maps it to a GUID from a constant table
// and keeps it in a single pending slot. GetNotificationData later empties that slot, and a mutex
// guards it between the two. BuildCapabilities lists the Send to GUIDs from the same table and
// puts the one command behind them; drvGetCapabilities hands out parts of that list.
// SetNotificationHandle starts and stops a helper thread that reads this object, so notifications
// must be disabled before the object goes away.
constexpr int kResourceChars = 255;  // wide characters of a name or description block
// Milliseconds SetNotificationHandle waits for the event thread. It has to exceed kThreadEndPause,
// which the thread still sleeps through after its own wait has ended.
constexpr DWORD kThreadStopWait = 10000;
constexpr DWORD kThreadEndPause = 1000;
constexpr int kTwainMutexCount = 99;  // prefix followed by 00 to 98
const HRESULT kNoMoreItems = HRESULT_FROM_WIN32(ERROR_NO_MORE_ITEMS);  // 0x80070103

// Button codes of the device-access layer.
constexpr LONG kScanButton = 100;
// Codes 1001 to 1009 mean Send to 1 to 9: the number is the code minus 1000.
constexpr LONG kPanelFunctionFirst = 1001;
// Kept out of the range before it: 1010 has a GUID of its own and is not Send to 10, which arrives
// as 2010.
constexpr LONG kPanelFunction10 = 1010;
// From 2010 to 2050 the number is the code minus 2000, so the last code must stay at 2000 +
// kMaxSendTo.
constexpr LONG kSendToNumberFirst = 2010;
constexpr LONG kSendToNumberLast = 2050;
// Bounds both the GUID table and the capability list. Raising it also needs a larger
// kButtonEventCount and name and description strings for the added numbers.
constexpr int kMaxSendTo = 50;

constexpr char16_t kEventIcon[] = u"sti.dll,-1001";
constexpr char16_t kCommandIcon[] = u"sti.dll,-2000";

// Event GUIDs built at compile time. Slots 1 to 9 hold Send to 1 to 9, slot 10 holds panel
// function 10, and slots 11 to 51 hold Send to 10 to 50, shifted by one to make room for slot 10.
// The array therefore needs at least 52 entries.
struct EventTable {
    GUID guids[kButtonEventCount];
    constexpr EventTable() : guids() {
        // The GUIDs of the table differ in their first two fields alone; the remaining ten bytes
        // are shared.
        auto series = [](DWORD first, WORD second) {
            return GUID{first, second, 0x11D2, {0xB1, 0x18, 0x00, 0xA0, 0xC9, 0x3E, 0xE7, 0xE0}};
        };
        guids[0] = series(0xF5D8E1A0, 0xCCA4);
        // Each number moves the first field by 0x100: n = 1 gives 0xF5D8E3A0 and n = 9 gives
        // 0xF5D8EBA0.
        for (int n = 1; n <= 9; ++n) guids[n] = series(0xF5D8E2A0 + 256 * n, 0xCCA4);
        guids[10] = series(0xF5D8ECA0, 0xCCA4);
        // The units digit goes into the first field and the tens digit into the second, which
        // keeps the GUIDs distinct. Send to 23 gets 0xF5D8E5A0 and 0xCCA6 and lands in slot 24.
        for (int n = 10; n <= kMaxSendTo; ++n)
            guids[n + 1] = series(0xF5D8E2A0 + 256 * (n % 10), static_cast<WORD>(0xCCA4 + n / 10));
    }
};
constexpr EventTable kEvents;

// The texts of the panel's events, as logged.
std::string PressedText(const char* name) { return std::string("GetStatus, ") + name + " Button Pressed!"; }

// The capability structure has non-const pointer members, so the constants are cast for it. What
// they point to is still constant: it must be neither written nor freed.
LPOLESTR Icon(const char16_t* text) { return const_cast<LPOLESTR>(text); }
GUID* Guid(const GUID& guid) { return const_cast<GUID*>(&guid); }

}  // namespace

// Takes a table slot, not a Send to number. An index outside the table gives GUID_NULL, which the
// pending slot treats as no event.
const GUID& ButtonEventGuid(int index) {
    return index >= 0 && index < kButtonEventCount ? kEvents.guids[index] : GUID_NULL;
}

// Maps a Send to number to its slot, stepping over slot 10: 9 is in slot 9, 10 in slot 11 and 50
// in slot 51. Numbers below 1 or above 50 give GUID_NULL.
const GUID& SendToEventGuid(int n) {
    if (n >= 1 && n <= 9) return kEvents.guids[n];
    if (n >= 10 && n <= kMaxSendTo) return kEvents.guids[n + 1];
    return GUID_NULL;
}

const GUID& PanelFunction10EventGuid() { return kEvents.guids[10]; }

// There is one slot and no queue: a new event replaces one that has not been collected, and
// GUID_NULL clears it. The lock matters because a GUID is 16 bytes and could otherwise be read
// half written.
void CWIAScannerDevice::SetPendingEvent(const GUID& event) {
    std::lock_guard<std::mutex> guard(m_eventLock);
    m_guidLastEvent = event;
}

// Returns a copy made under the lock, so the caller can compare it after the lock is gone. The
// event stays pending; GetNotificationData is what consumes it.
GUID CWIAScannerDevice::PendingEvent() {
    std::lock_guard<std::mutex> guard(m_eventLock);
    return m_guidLastEvent;
}

// Detects another user of the scanner by the existence of named mutexes. They are opened and
// closed again without being waited on, so the check never takes ownership and never blocks.
bool CWIAScannerDevice::IsTwainUsingScanner() {
    HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, "RovaradMutexObeject");
    if (mutex) {
        CloseHandle(mutex);
        return true;
    }
    // A model without a prefix has no numbered mutexes to look for, so the fixed name tried before
    // decides alone.
    const char* prefix = ModelRow(m_nModelIndex).TwainMutexPrefix;
    if (!prefix) return false;
    for (unsigned i = 0; i < kTwainMutexCount; ++i) {
        char name[64];
        // Two digits with a leading zero: i = 7 yields the prefix followed by 07.
        std::snprintf(name, sizeof(name), "%s%02u", prefix, i);
        mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, name);
        if (mutex) {
            CloseHandle(mutex);
            return true;
        }
    }
    return false;
}

// Handles the two-digit Send to buttons: code 2023 sets the event of Send to 23. A false return
// leaves the pending event untouched and tells GetStatus that the code is still unhandled.
bool CWIAScannerDevice::SetSendToEvent(PSTI_DEVICE_STATUS, LONG code) {
    if (code < kSendToNumberFirst || code > kSendToNumberLast) return false;
    const int n = static_cast<int>(code - 2000);
    SetPendingEvent(SendToEventGuid(n));
    LogTrace(m_pIWiaLog, kProgressDetail, "%s", PressedText(("Send to " + std::to_string(n)).c_str()).c_str());
    return true;
}

// Runs on each successful button poll. While the stored mode is 0 it is read again; a result from
// 0 to 2 triggers a download. A stored 2 downloads on every later poll, a stored 1 does nothing
// more, and other values do nothing at all. The caller must have checked m_pScanAPI, which is used
// here without a test.
void CWIAScannerDevice::PanelModeDownload(LONG hopper) {
    // The single-model branch downloads only while paper is in the hopper.
    if (ThisBuild().singleModel && hopper != 1) return;
    bool download = false;
    if (m_nPanelMode == 0) {
        m_nPanelMode = ReadPanelMode();
        download = m_nPanelMode >= 0 && m_nPanelMode <= 2;
    } else if (m_nPanelMode == 2) {
        download = true;
    }
    if (download) m_pScanAPI->FakeScanner_DownloadProfile();
}

// One poll does two jobs: the online check, if the mask asks for it, and the button query. The
// button part is skipped while polling is suspended, while a TWAIN mutex exists or when there is
// no scan API. Once the button part has started the call returns S_OK, so an offline device then
// shows in dwOnlineState, not in the result.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::GetStatus(PSTI_DEVICE_STATUS status) {
    // Tested before anything else, because NonDelegatingRelease sets this flag shortly before it
    // deletes the object. A late poll must not reach the scan API any more.
    if (m_bShuttingDown) {
        if (status) status->dwEventHandlingState &= ~DWORD(STI_EVENTHANDLING_PENDING);
        SetPendingEvent(GUID_NULL);
        return S_OK;
    }
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::GetStatus");
    if (!status) {
        LogError(m_pIWiaLog, "CWIAScannerDevice::GetStatus, NULL parameter");
        return E_INVALIDARG;
    }
    HRESULT result = S_OK;
    if (status->StatusMask & STI_DEVSTATUS_ONLINE_STATE) {
        LogTrace(m_pIWiaLog, kProgressDetail, "GetStatus, WIA is asking the device if we are ONLINE");
        // Cleared first, so that a failed check leaves the device reported as not operational.
        status->dwOnlineState = 0;
        result = m_pScanAPI ? m_pScanAPI->FakeScanner_CheckOnline() : HRESULT_FROM_WIN32(ERROR_NOT_READY);
        if (FAILED(result)) {
            LogError(m_pIWiaLog, "GetStatus, Device is OFFLINE");
        } else {
            LogTrace(m_pIWiaLog, kProgressDetail, "GetStatus, Device is ONLINE");
            status->dwOnlineState |= STI_ONLINESTATE_OPERATIONAL;
        }
    }
    // The counter is set through Escape and counted down in drvUnInitializeWia. These early exits
    // come before the pending bit is cleared, so that bit keeps the value the caller passed in.
    if (m_lPollSuspend != 0) return result;
    if (IsTwainUsingScanner()) return result;
    if (!m_pScanAPI) return S_OK;

    const bool handOver = !ThisBuild().singleModel;
    // The acquiring state is passed to the scan API before the button query and once more after
    // it, so a change made during the query is passed on too. The single-model build skips both.
    if (handOver) m_pScanAPI->FakeScanner_SetAcquiring(g_bAcquiring);
    // Cleared before the query, so the bit is set again only if this poll succeeds and finds an
    // event.
    status->dwEventHandlingState &= ~DWORD(STI_EVENTHANDLING_PENDING);
    if (status->StatusMask & STI_DEVSTATUS_EVENTS_STATE) {
        LONG code = 0;
        LONG hopper = 0;
        if (SUCCEEDED(m_pScanAPI->FakeScanner_PollButtonAndHopper(&code, &hopper))) {
            PanelModeDownload(hopper);
            if (code == kScanButton) {
                SetPendingEvent(WIA_EVENT_SCAN_IMAGE);
                LogTrace(m_pIWiaLog, kProgressDetail, "%s", PressedText("Scan").c_str());
            } else if (code >= kPanelFunctionFirst && code < kPanelFunction10) {
                // Code 1003 gives n = 3.
                const int n = static_cast<int>(code - 1000);
                SetPendingEvent(SendToEventGuid(n));
                LogTrace(m_pIWiaLog, kProgressDetail, "%s",
                         PressedText(("Send to " + std::to_string(n)).c_str()).c_str());
            } else if (code == kPanelFunction10) {
                SetPendingEvent(PanelFunction10EventGuid());
                LogTrace(m_pIWiaLog, kProgressDetail, "%s", PressedText("Send to C").c_str());
                // The operation-panel application waits on this event when it runs.
                HANDLE launch = OpenEventA(EVENT_MODIFY_STATE, TRUE, "LaunchQPT");
                // Null when no process has created the event. The pending WIA event has been set
                // by then and does not depend on it.
                if (launch) {
                    SetEvent(launch);
                    CloseHandle(launch);
                }
            } else if (!SetSendToEvent(status, code)) {
                // A code that matches no button, such as the initial 0, also drops an event left
                // uncollected from an earlier poll.
                SetPendingEvent(GUID_NULL);
            }
            // The bit follows the slot and not the code, so a code whose GUID lookup gave
            // GUID_NULL is not announced.
            if (PendingEvent() != GUID_NULL) status->dwEventHandlingState |= STI_EVENTHANDLING_PENDING;
        }
    }
    if (handOver) m_pScanAPI->FakeScanner_SetAcquiring(g_bAcquiring);
    return S_OK;
}

// Gives the scan API an event handle, waits until that event or the shutdown event is signalled,
// then pauses for a second and ends. It takes neither m_csNotify nor m_eventLock, which is why
// SetNotificationHandle can wait for it while holding its critical section.
DWORD WINAPI CWIAScannerDevice::EventThread(LPVOID self) {
    auto* device = static_cast<CWIAScannerDevice*>(self);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (device->m_pScanAPI) device->m_pScanAPI->FakeScanner_SetEventHandle(ready);
    // The handles are copied once at the start, so the shutdown event has to stay open until this
    // wait is over. If either handle is null the wait is skipped and the thread goes straight to
    // its pause.
    HANDLE both[2] = {device->m_hShutdownEvent, ready};
    // Button events travel through the status poll; this only waits for the shutdown.
    if (ready && device->m_hShutdownEvent) WaitForMultipleObjects(2, both, FALSE, INFINITE);
    if (ready) CloseHandle(ready);
    Sleep(kThreadEndPause);
    return 0;
}

// A usable handle turns notifications on; null or INVALID_HANDLE_VALUE turns them off and stops
// the thread. The critical section is held throughout, including the wait for the thread, so a
// second caller can be blocked for many seconds. Both directions empty the pending slot, so no old
// event is carried over.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::SetNotificationHandle(HANDLE event) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::SetNotificationHandle");
    EnterCriticalSection(&m_csNotify);
    HRESULT hr = S_OK;
    if (event && event != INVALID_HANDLE_VALUE) {
        LogWarning(m_pIWiaLog, "SetNotificationHandle, hEvent = %d", static_cast<int>(reinterpret_cast<intptr_t>(event)));
        m_hSignalEvent = event;
        SetPendingEvent(GUID_NULL);
        // Enabling twice replaces the stored handle but keeps the running thread, so there is at
        // most one.
        if (!m_hEventThread) {
            DWORD id = 0;
            m_hEventThread = CreateThread(nullptr, 0, &CWIAScannerDevice::EventThread, this, 0, &id);
            if (!m_hEventThread) {
                LogError(m_pIWiaLog, "FlatbedScannerUsdDevice::SetNotificationHandle, CreateThread failed");
                hr = E_NOTIMPL;
            }
        }
    } else {
        LogWarning(m_pIWiaLog, "SetNotificationHandle, Disabling event Notifications");
        if (m_hShutdownEvent) {
            if (!SetEvent(m_hShutdownEvent)) {
                LogError(m_pIWiaLog, "SetNotificationHandle, Setting Shutdown event failed..");
            } else {
                if (m_hEventThread) {
                    LogTrace(m_pIWiaLog, kProgressDetail,
                             "SetNotificationHandle, Waiting for Event Thread to terminate (%d ms timeout)",
                             static_cast<int>(kThreadStopWait));
                    // The wait covers the thread's one-second pause after the signal. Its outcome
                    // is just logged: the cleanup below goes on after a timeout or a failure as
                    // well.
                    const DWORD wait = WaitForSingleObject(m_hEventThread, kThreadStopWait);
                    switch (wait) {
                    case WAIT_OBJECT_0:
                        LogTrace(m_pIWiaLog, kProgressDetail, "SetNotificationHandle, We are signaled...YAY!");
                        break;
                    case WAIT_ABANDONED:
                        LogError(m_pIWiaLog, "SetNotificationHandle, Event Thread was abandoned..");
                        break;
                    case WAIT_TIMEOUT:
                        LogError(m_pIWiaLog, "SetNotificationHandle, Event Thread termination TIMED OUT!");
                        break;
                    case WAIT_FAILED:
                        LogError(m_pIWiaLog, "SetNotificationHandle, Event Thread returned a failure...");
                        LogError(m_pIWiaLog, "SetNotificationHandle, GetLastError() Code = %d",
                                 static_cast<int>(::GetLastError()));
                        break;
                    default:
                        LogError(m_pIWiaLog,
                                 "SetNotificationHandle, Unknown signal (%d) received from WaitForSingleObject() "
                                 "call",
                                 static_cast<int>(wait));
                        break;
                    }
                }
                LogTrace(m_pIWiaLog, kProgressDetail,
                         "SetNotificationHandle, Closing m_hShutdownEvent handle (it has been signaled)");
                // Closed after the wait and not before, because the thread is waiting on this very
                // handle. The event is not created again here, so a thread started by a later
                // enable finds it null and skips its wait.
                CloseHandle(m_hShutdownEvent);
                m_hShutdownEvent = nullptr;
            }
        }
        if (m_hEventThread) {
            // A thread started after the shutdown event was gone ends on its own; it still
            // reads this object as it starts, so it is not left running past here.
            if (!m_hShutdownEvent) WaitForSingleObject(m_hEventThread, kThreadStopWait);
            LogWarning(m_pIWiaLog, "SetNotificationHandle, closing event Notifications thread handle");
            CloseHandle(m_hEventThread);
            m_hEventThread = nullptr;
        }
        SetPendingEvent(GUID_NULL);
    }
    LeaveCriticalSection(&m_csNotify);
    return hr;
}

// Hands over the pending event exactly once; a second call without a new event returns
// ERROR_NO_MORE_ITEMS as an HRESULT. Test, copy and clearing share one lock, so a poll cannot
// change the event in between. The member is used directly because SetPendingEvent and
// PendingEvent take the same non-recursive mutex and would deadlock here.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::GetNotificationData(LPSTINOTIFY buffer) {
    TraceScope scope(m_pIWiaLog, kStiScopeDetail, "CWIAScannerDevice::GetNotificationData");
    if (!buffer) return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_eventLock);
    if (m_guidLastEvent == GUID_NULL) return kNoMoreItems;
    std::memset(buffer->abNotificationData, 0, sizeof(buffer->abNotificationData));
    buffer->dwSize = sizeof(STINOTIFY);
    buffer->guidNotificationCode = m_guidLastEvent;
    m_guidLastEvent = GUID_NULL;
    return S_OK;
}

// Loads a string and returns it as wide text in a fixed block of 255 characters from
// CoTaskMemAlloc, which the caller frees with CoTaskMemFree. A missing resource is not an error:
// the buffer starts zeroed, so the text comes out empty with S_OK. On lack of memory the output is
// null.
HRESULT CWIAScannerDevice::GetOLESTRResourceString(UINT id, LPOLESTR* text, BOOL) {
    if (!text) return E_INVALIDARG;
    char narrow[kResourceChars] = {};
    LoadStringA(ModuleInstance(), id, narrow, kResourceChars);
    auto* wide = static_cast<LPOLESTR>(CoTaskMemAlloc(kResourceChars * sizeof(WCHAR)));
    *text = wide;
    if (!wide) return E_OUTOFMEMORY;
    const int n = MultiByteToWideChar(CP_ACP, 0, narrow, -1, wide, kResourceChars);
    // With a length of -1 the count includes the terminator: a four-letter text gives n = 5. The
    // index is held to 254 for a full block, and a failed conversion (n = 0) gives an empty
    // string.
    wide[n > 0 ? (n < kResourceChars ? n : kResourceChars - 1) : 0] = 0;
    return S_OK;
}

// Builds the list once: five fixed events, then the Send to events, then the command in the last
// slot. The build's setting decides how many Send to events there are. A later call returns S_OK
// without looking at the button count again.
HRESULT CWIAScannerDevice::BuildCapabilities() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::BuildCapabilities");
    if (m_pCapabilities) return S_OK;
    LONG events = 14;
    switch (ThisBuild().capabilities) {
    case CapabilityList::BySendToCount: {
        // The GUID table and the strings end at Send to 50.
        DWORD count = m_pScanAPI ? static_cast<DWORD>(m_pScanAPI->m_nSendToButtons) : 0;
        if (count > kMaxSendTo) count = kMaxSendTo;
        // Nine Send to events are listed even for fewer buttons: 0 to 9 give 5 + 9 = 14 events, 10
        // gives 15 and 50 gives 55.
        events = count < 10 ? 14 : static_cast<LONG>(count) + 5;
        break;
    }
    case CapabilityList::AllSendTo:
        events = kMaxSendTo + 5;
        break;
    case CapabilityList::UpToSendTo9:
        events = 14;
        break;
    case CapabilityList::ScanButtonOnly:
        events = 5;
        break;
    }
    auto* list = new (std::nothrow) WIA_DEV_CAP_DRV[events + 1];
    if (!list) return E_OUTOFMEMORY;
    // Zeroed so that an entry whose string could not be allocated holds null, which CoTaskMemFree
    // accepts.
    std::memset(list, 0, sizeof(WIA_DEV_CAP_DRV) * (events + 1));
    // Stored with its counts before the strings are loaded, so DeleteCapabilitiesArrayContents can
    // free a partly filled list.
    m_pCapabilities = list;
    m_NumSupportedEvents = events;
    m_NumSupportedCommands = 1;
    m_NumCapabilities = events + 1;

    HRESULT hr = S_OK;
    // Name and description are allocated for each entry, while GUID and icon point to constants. A
    // failure is remembered but does not stop the filling of the other entries.
    auto fill = [&](int i, const GUID& guid, ULONG flags, UINT name, UINT description, const char16_t* icon) {
        list[i].guid = Guid(guid);
        list[i].ulFlags = flags;
        list[i].wszIcon = Icon(icon);
        if (FAILED(GetOLESTRResourceString(name, &list[i].wszName, TRUE))) hr = E_OUTOFMEMORY;
        if (FAILED(GetOLESTRResourceString(description, &list[i].wszDescription, TRUE))) hr = E_OUTOFMEMORY;
    };
    constexpr ULONG kAction = WIA_NOTIFICATION_EVENT | WIA_ACTION_EVENT;
    fill(0, WIA_EVENT_DEVICE_CONNECTED, WIA_NOTIFICATION_EVENT, 102, 202, kEventIcon);
    fill(1, WIA_EVENT_DEVICE_DISCONNECTED, WIA_NOTIFICATION_EVENT, 103, 203, kEventIcon);
    fill(2, WIA_EVENT_POWER_SUSPEND, WIA_NOTIFICATION_EVENT, 107, 207, kEventIcon);
    fill(3, WIA_EVENT_POWER_RESUME, WIA_NOTIFICATION_EVENT, 108, 208, kEventIcon);
    fill(4, WIA_EVENT_SCAN_IMAGE, kAction, 104, 204, kEventIcon);
    // Send to n sits in slot 4 + n, with strings 109 + n and 209 + n: n = 9 uses 118 and 218. With
    // 5 events the condition fails at once and no button is listed.
    for (int n = 1; n <= 9 && 4 + n < events; ++n) fill(4 + n, SendToEventGuid(n), kAction, 109 + n, 209 + n, kEventIcon);
    // Two-digit numbers use another range of string IDs: n = 10 uses 810 and 910, n = 50 uses 850
    // and 950.
    for (int n = 10; 4 + n < events; ++n) fill(4 + n, SendToEventGuid(n), kAction, 800 + n, 900 + n, kEventIcon);
    fill(events, WIA_CMD_SYNCHRONIZE, 0, 101, 201, kCommandIcon);
    return hr;
}

// Frees the two allocated strings of each entry, then the array. GUIDs and icons are constants and
// must not be freed. Clearing the pointer makes a second call harmless and lets BuildCapabilities
// build again.
void CWIAScannerDevice::DeleteCapabilitiesArrayContents() {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "DeleteCapabilitiesArrayContents");
    if (!m_pCapabilities) return;
    for (LONG i = 0; i < m_NumCapabilities; ++i) {
        CoTaskMemFree(m_pCapabilities[i].wszName);
        CoTaskMemFree(m_pCapabilities[i].wszDescription);
    }
    delete[] m_pCapabilities;
    m_pCapabilities = nullptr;
}

// Builds the list on first use and returns pointers into the driver's own array, not copies, so
// they are valid until DeleteCapabilitiesArrayContents runs. As the command follows the events
// directly, one array serves all three requests: with 14 events the command starts at slot 14, and
// the combined request returns 15 entries.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvGetCapabilities(BYTE*, LONG flags, LONG* count,
                                                                WIA_DEV_CAP_DRV** capabilities, LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvGetCapabilites");
    if (devErrVal) *devErrVal = 0;
    if (!count || !capabilities) return E_INVALIDARG;
    if (!m_pCapabilities) {
        const HRESULT hr = BuildCapabilities();
        if (FAILED(hr)) {
            LogError(m_pIWiaLog, "drvGetCapabilities, BuildCapabilities failed");
            LogHResult(m_pIWiaLog, hr);
            return hr;
        }
    }
    switch (flags) {
    case WIA_DEVICE_COMMANDS:
        LogTrace(m_pIWiaLog, kProgressDetail, "drvGetCapabilities, (WIA_DEVICE_COMMANDS)");
        *count = m_NumSupportedCommands;
        *capabilities = &m_pCapabilities[m_NumSupportedEvents];
        return S_OK;
    case WIA_DEVICE_EVENTS:
        LogTrace(m_pIWiaLog, kProgressDetail, "drvGetCapabilities, (WIA_DEVICE_EVENTS)");
        *count = m_NumSupportedEvents;
        *capabilities = m_pCapabilities;
        return S_OK;
    case WIA_DEVICE_COMMANDS | WIA_DEVICE_EVENTS:
        LogTrace(m_pIWiaLog, kProgressDetail, "drvGetCapabilities, (WIA_DEVICE_COMMANDS|WIA_DEVICE_EVENTS)");
        *count = m_NumCapabilities;
        *capabilities = m_pCapabilities;
        return S_OK;
    default:
        LogError(m_pIWiaLog, "drvGetCapabilities, invalid flags");
        return E_INVALIDARG;
    }
}

// Synchronize is the one command supported. It builds the item tree if there is none and otherwise
// leaves the existing tree as it is.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvDeviceCommand(BYTE*, LONG, const GUID* command, IWiaDrvItem**,
                                                              LONG* devErrVal) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvDeviceCommand");
    if (devErrVal) *devErrVal = 0;
    if (command && *command == WIA_CMD_SYNCHRONIZE) return m_pIDrvItemRoot ? S_OK : BuildItemTree();
    LogError(m_pIWiaLog, "drvDeviceCommand, unknown command sent to this device");
    return E_NOTIMPL;
}

// Disconnect disables the device and is the only event whose failure is returned. Suspend is just
// logged, and a null or unknown event gives S_OK.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvNotifyPnpEvent(const GUID* eventId, BSTR, ULONG) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvNotifyPnpEvent");
    if (!eventId) return S_OK;
    HRESULT hr = S_OK;
    if (*eventId == WIA_EVENT_DEVICE_DISCONNECTED) {
        LogTrace(m_pIWiaLog, kProgressDetail, "drvNotifyPnpEvent, (WIA_EVENT_DEVICE_DISCONNECTED)");
        hr = m_pScanAPI ? m_pScanAPI->FakeScanner_DisableDevice() : S_OK;
        if (FAILED(hr)) LogError(m_pIWiaLog, "drvNotifyPnpEvent, disable failed");
    } else if (*eventId == WIA_EVENT_POWER_SUSPEND) {
        LogTrace(m_pIWiaLog, kProgressDetail, "drvNotifyPnpEvent, (WIA_EVENT_POWER_SUSPEND)");
    } else if (*eventId == WIA_EVENT_POWER_RESUME) {
        LogTrace(m_pIWiaLog, kProgressDetail, "drvNotifyPnpEvent, (WIA_EVENT_POWER_RESUME)");
        // The command after a resume is sent between lock and unlock, and is dropped if the lock
        // cannot be had. Its result is ignored, so resume reports S_OK either way.
        if (m_pScanAPI && SUCCEEDED(m_pScanAPI->LockDeviceApi())) {
            m_pScanAPI->DeviceCommand(BuildKind(0), nullptr, 0, nullptr, 0, nullptr);
            m_pScanAPI->UnlockDeviceApi();
        }
    }
    return hr;
}

// The driver has no error texts: the text is null for every code, and a code other than 0 gives
// E_FAIL.
HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvGetDeviceErrorStr(LONG, LONG devErrVal, LPOLESTR* text,
                                                                  LONG* devErr) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvGetDeviceErrorStr");
    if (text) *text = nullptr;
    if (devErr) *devErr = 0;
    return devErrVal != 0 ? E_FAIL : S_OK;
}

HRESULT STDMETHODCALLTYPE CWIAScannerDevice::drvUnInitializeWia(BYTE*) {
    TraceScope scope(m_pIWiaLog, kWiaScopeDetail, "CWIAScannerDevice::drvUnInitializeWia");
    constexpr int kAcquisitionEnds = 42;
    // The flag is cleared only if the command succeeds, so after a failure the next call sends it
    // again.
    if (ThisBuild().acquisitionMode && m_bAcquireActive && m_pScanAPI &&
        SUCCEEDED(m_pScanAPI->DeviceCommand(kAcquisitionEnds, nullptr, 0, nullptr, 0, nullptr)))
        m_bAcquireActive = 0;
    // Counted down, never below 0, also when an escape changes it meanwhile.
    LONG suspend = m_lPollSuspend.load();
    // A failed exchange reloads suspend with the current value, and the test against 0 is then
    // repeated. A count of 2 becomes 1, while 0 or a negative value is left alone.
    while (suspend > 0 && !m_lPollSuspend.compare_exchange_weak(suspend, suspend - 1)) {
    }
    if (m_pScanAPI) m_pScanAPI->FakeScanner_ResetOptionPages();
    return S_OK;
}

}  // namespace wiadrv
