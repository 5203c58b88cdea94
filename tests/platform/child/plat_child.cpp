// Second process for the platform tests: takes, creates or uses named objects as told on
// its command line, so the tests can see them from another process.
//
//   plat_child exit CODE                    exits with CODE
//   plat_child hold-mutex NAME READY        takes mutex NAME, sets event READY, blocks for good
//   plat_child hold-objects PREFIX READY    creates PREFIX-mutex/-event/-semaphore/-mapping, sets READY, blocks
//   plat_child wait-event NAME              exits 0 once event NAME is set (1: wait failed)
//   plat_child mapping NAME                 checks "ping" at the start of mapping NAME, writes "pong" at 4096
//   plat_child echo-args FILE ARG...        writes each ARG on its own line into FILE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "win32/filemap.h"
#include "win32/handles.h"
#include "win32/process.h"
#include "win32/sync.h"

namespace {

[[noreturn]] void block_forever() {
    HANDLE never = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    WaitForSingleObject(never, INFINITE);
    std::exit(90);
}

bool set_named_event(const char* name) {
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, name);
    if (!e) return false;
    BOOL ok = SetEvent(e);
    CloseHandle(e);
    return ok != FALSE;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 64;
    std::string mode = argv[1];
    if (mode == "exit" && argc == 3) return std::atoi(argv[2]);
    if (mode == "hold-mutex" && argc == 4) {
        HANDLE m = OpenMutexA(SYNCHRONIZE, FALSE, argv[2]);
        if (!m) return 2;
        if (WaitForSingleObject(m, INFINITE) != WAIT_OBJECT_0) return 3;
        if (!set_named_event(argv[3])) return 4;
        block_forever();
    }
    if (mode == "hold-objects" && argc == 4) {
        std::string p = argv[2];
        if (!CreateMutexA(nullptr, FALSE, (p + "-mutex").c_str())) return 2;
        if (!CreateEventA(nullptr, TRUE, FALSE, (p + "-event").c_str())) return 2;
        if (!CreateSemaphoreA(nullptr, 1, 1, (p + "-semaphore").c_str())) return 2;
        if (!CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, (p + "-mapping").c_str()))
            return 2;
        if (!set_named_event(argv[3])) return 4;
        block_forever();
    }
    if (mode == "wait-event" && argc == 3) {
        HANDLE e = OpenEventA(SYNCHRONIZE, FALSE, argv[2]);
        if (!e) return 2;
        return WaitForSingleObject(e, INFINITE) == WAIT_OBJECT_0 ? 0 : 1;
    }
    if (mode == "mapping" && argc == 3) {
        HANDLE m = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, argv[2]);
        if (!m) return 2;
        char* view = static_cast<char*>(MapViewOfFile(m, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (!view) return 3;
        if (std::memcmp(view, "ping", 4) != 0) return 4;
        std::memcpy(view + 4096, "pong", 4);
        UnmapViewOfFile(view);
        CloseHandle(m);
        return 0;
    }
    if (mode == "echo-args" && argc >= 3) {
        FILE* f = std::fopen(argv[2], "w");
        if (!f) return 2;
        for (int i = 3; i < argc; ++i) std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        return 0;
    }
    return 64;
}
