// Internal to the platform library: named kernel objects shared between the processes of
// one user. Each name is one shared-memory file; its header holds the object's state and a
// table of the processes that hold a handle to it. The table is changed only under an
// exclusive flock of the file, and dead holders are pruned whenever it is read, so a name
// exists exactly while a live process holds it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "win32/waitable.h"

namespace plat {

struct HolderEntry {
    int32_t pid;
    uint32_t refs;        // segments of this name the process has open
    uint64_t start_time;  // tells the holder from a later process with the same pid
};

constexpr int kMaxHolders = 128;

struct NamedHeader {
    SyncState state;  // state.kind says which kind of object the name is
    uint32_t holder_count;
    HolderEntry holders[kMaxHolders];
    // File mappings: what another process needs to map the same bytes.
    uint64_t map_size;
    uint32_t map_protect;
    uint32_t map_file_backed;
    char map_path[4096];
};

// Paging-file backed mappings keep their bytes in the same file, from this offset on.
constexpr size_t kNamedDataOffset = (sizeof(NamedHeader) + 65535) / 65536 * 65536;

class NamedSegment {
public:
    NamedSegment(std::string name, std::string path, int fd, NamedHeader* header, size_t mapped);
    ~NamedSegment();
    NamedSegment(const NamedSegment&) = delete;
    NamedSegment& operator=(const NamedSegment&) = delete;

    NamedHeader* header() const { return header_; }
    int fd() const { return fd_; }
    const std::string& name() const { return name_; }

private:
    std::string name_;
    std::string path_;
    int fd_;
    NamedHeader* header_;
    size_t mapped_;
};

// The object name as the shared namespace knows it: "Global\" and "Local\" stripped.
std::string normalise_object_name(const std::string& name);

struct NamedOpenResult {
    std::shared_ptr<NamedSegment> segment;  // null on failure
    bool existed = false;                   // the name was there already
    DWORD error = 0;                        // Win32 error on failure
};

// Opens (and, with `create`, creates) the named object of `kind`. A fresh object's file is
// sized to `file_size` (at least the header) and `init` fills its header while the name is
// locked; `init` returns a Win32 error or 0. Failures: ERROR_FILE_NOT_FOUND (open of a
// missing name), ERROR_INVALID_HANDLE (the name is another kind of object), or the error
// of the file system.
NamedOpenResult named_open(const std::string& name, SyncKind kind, bool create, size_t file_size,
                           const std::function<DWORD(NamedHeader*, int fd)>& init);

}  // namespace plat
