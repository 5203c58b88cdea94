// The bridge to the privileged station service: copy, delete and registration requests
// posted through named events and mappings, or done directly when the bridge is absent;
// and the wrapper table shared with the driver's wrapper data sources.
#include <cstdio>
#include <cstring>

#include "StationState.h"
#include "win32/filemap.h"
#include "win32/debug.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/module.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/waitable.h"

namespace wqtw {
namespace {

// Carries file and registration work to another process through named events and shared memory.
// The request data is written into a mapping, the request event is set, and the caller blocks
// until the completion event or a timeout. BridgeSetUp has to succeed before that route is used;
// until then copies and deletes run directly, while registration just reports failure. The wrapper
// table is a separate shared mapping whose view is held in St() and whose handle stays in this
// file. BridgeRelease and ReleaseWrapperTable undo the two halves independently.
typedef DWORD (*BridgeFn)();

// The function pointers are valid only while library is loaded, so they are always reset together
// with it.
struct Bridge {
    HMODULE library = nullptr;
    BridgeFn open = nullptr;
    BridgeFn start = nullptr;
    BridgeFn close = nullptr;
    // Set once all three entry points are found; it decides between posted requests and direct
    // file calls.
    bool active = false;
};

Bridge& B() {
    static Bridge b;
    return b;
}

constexpr DWORD kRequestTimeoutMs = 10000;
// Size of one text field in the shared mappings, terminator included. The offsets 64, 128 and 192
// used for registration follow from it.
constexpr size_t kField = 64;

// A file of the data-source folder as the service expects it: present, opened for no access.
bool present(const std::string& folder, const char* file) {
    HANDLE h = CreateFileA((folder + file).c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// A module file is also present in the form this build gives it ("libNAME.so").
bool module_present(const std::string& folder, const std::string& file) {
    if (present(folder, file.c_str())) return true;
    // For "WQSTMKOX.dll" this tries libWQSTMKOX.so and then WQSTMKOX.so.
    const std::string stem = file.substr(0, file.rfind('.'));
    return present(folder, ("lib" + stem + ".so").c_str()) || present(folder, (stem + ".so").c_str());
}

// Requests carry bare names without a folder, so this is what remains of a path once it is posted.
std::string file_part(const std::string& path) {
    const size_t sep = path.find_last_of("\\/");
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// Strictly less, because 63 characters and the terminator fill a field exactly.
bool fits(const std::string& text) { return text.size() < kField; }

// Does no bounds check of its own. Callers must have passed the text through fits, or it would run
// into the next field.
void put(BYTE* view, size_t at, const std::string& text) {
    std::memcpy(view + at, text.data(), text.size());
    view[at + text.size()] = 0;
}

// Sets the request event and waits for the completion. A completion that does not come in
// time means the service did not do the work: the request failed, and the debug output
// says which one.
bool post_and_wait(const char* requestName, HANDLE request, HANDLE completion) {
    // Clears a completion left over from an earlier request that timed out; otherwise the wait
    // would return at once for work not yet done.
    ResetEvent(completion);
    SetEvent(request);
    const DWORD waited = WaitForSingleObject(completion, kRequestTimeoutMs);
    ResetEvent(completion);
    if (waited == WAIT_OBJECT_0) return true;
    char text[160];
    std::snprintf(text, sizeof text, "WQTWMKOX: request %s not completed (wait result %lu)\n", requestName,
                  static_cast<unsigned long>(waited));
    OutputDebugStringA(text);
    return false;
}

// Puts the two names at offsets 0 and 64 and posts the request. It returns FALSE if a name is too
// long, if an event or the mapping can't be opened, or if no completion arrives in time.
BOOL post_file_request(const char* requestName, const std::string& first, const std::string& second) {
    if (!fits(first) || !fits(second)) return FALSE;  // a name cut short would name another file
    HANDLE request = OpenEventA(EVENT_ALL_ACCESS, TRUE, requestName);
    HANDLE completion = OpenEventA(EVENT_ALL_ACCESS, TRUE, "Global\\WQTWMKOX_DeviceChangeE_0");
    HANDLE map = OpenFileMappingA(FILE_MAP_WRITE, TRUE, "Global\\WQTWMKOX_MAP_0");
    BYTE* view = map ? static_cast<BYTE*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0)) : nullptr;
    BOOL posted = FALSE;
    if (request && completion && view) {
        put(view, 0, first);
        put(view, kField, second);
        // Unmapping before the signal loses nothing, since the open mapping handle keeps the
        // contents alive. The pointer is cleared so that the cleanup below doesn't unmap it again.
        UnmapViewOfFile(view);
        view = nullptr;
        posted = post_and_wait(requestName, request, completion) ? TRUE : FALSE;
    }
    if (view) UnmapViewOfFile(view);
    if (map) CloseHandle(map);
    if (completion) CloseHandle(completion);
    if (request) CloseHandle(request);
    return posted;
}

HANDLE g_tableMapping = nullptr;

}  // namespace

// Can be called again: once the library is loaded it just reports the state. Both the service
// program and the library must be present, and a library lacking an entry point is unloaded again,
// which leaves copies and deletes direct.
bool BridgeSetUp() {
    Bridge& b = B();
    if (b.library) return b.active;
    const std::string folder = DataSourceFolder();
    if (!present(folder, "WQTWMKOX.exe") || !module_present(folder, "WQSTMKOX.dll")) return false;
    b.library = LoadLibraryExA((folder + "WQSTMKOX.dll").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!b.library) return false;
    b.open = plat::proc_cast<BridgeFn>(GetProcAddress(b.library, "OpenWQTWMKOX"));
    b.start = plat::proc_cast<BridgeFn>(GetProcAddress(b.library, "StartWQTWMKOX"));
    b.close = plat::proc_cast<BridgeFn>(GetProcAddress(b.library, "CloseWQTWMKOX"));
    if (b.open && b.start && b.close) {
        if (b.open()) {
            b.start();
            b.close();
        }
        b.active = true;
        return true;
    }
    if (b.close) b.close();
    FreeLibrary(b.library);
    // Resets the pointers that would otherwise lead into the unloaded library.
    b = Bridge();
    return false;
}

// Closes before freeing, as the close function lives in the library. With nothing loaded it does
// nothing, so it may follow a failed BridgeSetUp.
void BridgeRelease() {
    Bridge& b = B();
    if (b.close) b.close();
    if (b.library) FreeLibrary(b.library);
    b = Bridge();
}

bool BridgeActive() { return B().active; }

// failIfExists takes effect in the direct copy; a posted request holds just the two names.
BOOL BridgeCopy(const std::string& source, const std::string& destination, BOOL failIfExists) {
    Bridge& b = B();
    if (!b.active) return CopyFileA(source.c_str(), destination.c_str(), failIfExists);
    if (!b.open()) {
        b.start();
        b.close();
    }
    return post_file_request("Global\\WQTWMKOX_DeviceChange0", file_part(source), file_part(destination));
}

BOOL BridgeDelete(const std::string& path) {
    Bridge& b = B();
    if (!b.active) return DeleteFileA(path.c_str());
    if (b.open()) {
        b.start();
        b.close();
    }
    const std::string name = file_part(path);
    return post_file_request("Global\\WQTWMKOX_DeviceChange1", name, name);
}

// Unlike copy and delete, this has no direct fallback and returns FALSE when the bridge is
// inactive. All three texts must fit a field, because nothing is shortened.
BOOL BridgeRegister(const std::string& productName, const std::string& instance, const std::string& localName,
                    UINT stiMode) {
    Bridge& b = B();
    if (!b.active) return FALSE;
    if (!fits(productName) || !fits(instance) || !fits(localName)) return FALSE;
    if (!b.open()) {
        b.start();
        b.close();
    }
    HANDLE request = OpenEventA(EVENT_ALL_ACCESS, TRUE, "Global\\WQTWMKOX_RegTwainDSChange0");
    HANDLE completion = OpenEventA(EVENT_ALL_ACCESS, TRUE, "Global\\WQTWMKOX_RegTwainDSChangeE_0");
    HANDLE map1 = OpenFileMappingA(FILE_MAP_WRITE, TRUE, "Global\\WQTWMKOX_MAP_RegTwainDS1");
    BYTE* view1 = map1 ? static_cast<BYTE*>(MapViewOfFile(map1, FILE_MAP_WRITE, 0, 0, 192)) : nullptr;
    BOOL posted = FALSE;
    if (request && completion && view1) {
        // Three fields of 64 bytes: instance, product name, local name. Zeroing first removes the
        // tail of a longer text from an earlier request.
        std::memset(view1, 0, 192);
        put(view1, 0, instance);
        put(view1, 64, productName);
        put(view1, 128, localName);
        UnmapViewOfFile(view1);
        view1 = nullptr;
        // The second mapping, with the flag, is optional.
        if (HANDLE map2 = OpenFileMappingA(FILE_MAP_WRITE, TRUE, "Global\\WQTWMKOX_MAP_RegTwainDS2")) {
            if (auto* view2 = static_cast<BYTE*>(MapViewOfFile(map2, FILE_MAP_WRITE, 0, 0, 224))) {
                std::memset(view2, 0, 224);
                put(view2, 0, instance);
                put(view2, 64, productName);
                put(view2, 128, localName);
                // The flag byte follows the three fields, and any mode other than 1 is written as
                // 0. It has to be in place before the request event is set below.
                view2[192] = stiMode == 1 ? 1 : 0;
                UnmapViewOfFile(view2);
            }
            CloseHandle(map2);
        }
        posted = post_and_wait("Global\\WQTWMKOX_RegTwainDSChange0", request, completion) ? TRUE : FALSE;
    }
    if (view1) UnmapViewOfFile(view1);
    if (map1) CloseHandle(map1);
    if (completion) CloseHandle(completion);
    if (request) CloseHandle(request);
    return posted;
}

// Returns the existing view if there is one. If the named mapping already exists, its contents are
// reset to empty as well.
BYTE* CreateWrapperTable(const std::string& folderName) {
    if (St().wrapperTable) return St().wrapperTable;
    const std::u16string name = plat::utf8_to_utf16(folderName + "_Sctbl");
    g_tableMapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, DWORD(kWrapperTableBytes),
                                        reinterpret_cast<LPCWSTR>(name.c_str()));
    if (!g_tableMapping) return nullptr;
    auto* view = static_cast<BYTE*>(MapViewOfFile(g_tableMapping, FILE_MAP_ALL_ACCESS, 0, 0, kWrapperTableBytes));
    if (!view) {
        CloseHandle(g_tableMapping);
        g_tableMapping = nullptr;
        return nullptr;
    }
    // Filling with 0xFF makes each slot read 0xFFFF, the mark for no scanner. The two tags then
    // frame the slots: HEAD at 0 to 3, TAIL from 204.
    std::memset(view, 0xFF, kWrapperTableBytes);
    std::memcpy(view, "HEAD", 4);
    std::memcpy(view + 204, "TAIL", 4);
    St().wrapperTable = view;
    return view;
}

// Clears both the view and the handle, so a second call or one without a table does nothing.
void ReleaseWrapperTable() {
    if (St().wrapperTable) UnmapViewOfFile(St().wrapperTable);
    St().wrapperTable = nullptr;
    if (g_tableMapping) CloseHandle(g_tableMapping);
    g_tableMapping = nullptr;
}

// Slots are two bytes wide after the four-byte HEAD: model 5 sits at offset 14, and model 99 at
// 202, the last before TAIL. The range isn't checked, so callers must keep model within 0 to 99.
WORD WrapperSlot(const BYTE* table, int model) {
    WORD v;
    std::memcpy(&v, table + 4 + 2 * model, 2);
    return v;
}

void SetWrapperSlot(BYTE* table, int model, WORD value) { std::memcpy(table + 4 + 2 * model, &value, 2); }

}  // namespace wqtw
