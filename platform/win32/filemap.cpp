/*
 * Implements Win32 sections on top of mmap. Creating or opening a mapping builds a MappingObject
 * around a descriptor (a duplicate of the file's, a memfd, or that of a named segment) and puts it
 * in the handle table. Mapping a view calls mmap on that descriptor and records the address in a
 * process-wide table guarded by g_views_lock. Unmapping and flushing receive only an address, so
 * they find their view through that table. Each entry shares ownership of its mapping, which is
 * why a view outlives the closed handle.
 */
#include "win32/filemap.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/named_object.h"
#include "win32/strings.h"

namespace plat {
namespace {

// The bytes come from own_fd when it is set and from segment otherwise. A named mapping of a file
// has both: own_fd for the bytes and segment for the name.
class MappingObject : public KernelObject {
public:
    // Closes only the descriptor this object opened; the one fd() borrows from segment is left to
    // the segment.
    ~MappingObject() override {
        if (own_fd >= 0) ::close(own_fd);
    }
    ObjectKind kind() const override { return ObjectKind::FileMapping; }
    // own_fd must be tried first, because the segment of a named file mapping holds just a header
    // and none of the file's bytes.
    int fd() const { return own_fd >= 0 ? own_fd : segment->fd(); }

    int own_fd = -1;                         // the file or unnamed shared memory
    std::shared_ptr<NamedSegment> segment;   // named: keeps the name (and its bytes)
    std::shared_ptr<FileObject> file;        // the file handle it was made from
    // Length of the section itself, without data_offset. MapViewOfFileEx checks views against it.
    uint64_t size = 0;
    uint64_t data_offset = 0;                // where the bytes start in fd()
    // One of the three values base_protect returns, never the caller's raw flags.
    DWORD protect = PAGE_READONLY;
};

// One mapped range, keyed in views() by its start address. length is the size asked of mmap, not
// rounded up to whole pages.
struct View {
    size_t length;
    std::shared_ptr<MappingObject> mapping;
};

// Guards the map returned by views(), including iterators into it.
std::mutex g_views_lock;
// The map is allocated once and never destroyed, so code that runs during process exit can still
// look views up.
std::map<uintptr_t, View>& views() {
    static auto* v = new std::map<uintptr_t, View>;
    return *v;
}

// The view holding an address; call with the lock held.
std::map<uintptr_t, View>::iterator find_view(const void* p) {
    auto& v = views();
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    // upper_bound gives the first view that starts after the address, so the candidate is the one
    // before it. With a view at 0x10000 of length 0x2000, 0x11000 is found, while 0x12000 is just
    // past the end and is not.
    auto it = v.upper_bound(a);
    if (it == v.begin()) return v.end();
    --it;
    if (a < it->first + it->second.length) return it;
    return v.end();
}

// Reduces the protection to the three kinds of section there are; 0 for an unknown value.
DWORD base_protect(DWORD protect) {
    // The mask drops the SEC_ flags: PAGE_READWRITE | SEC_COMMIT is 0x08000004 and leaves 0x04.
    // PAGE_NOACCESS, PAGE_EXECUTE and combinations of page bits end in the default case.
    switch (protect & 0xffu) {
    case PAGE_READONLY:
    case PAGE_EXECUTE_READ: return PAGE_READONLY;
    case PAGE_READWRITE:
    case PAGE_EXECUTE_READWRITE: return PAGE_READWRITE;
    case PAGE_WRITECOPY:
    case PAGE_EXECUTE_WRITECOPY: return PAGE_WRITECOPY;
    default: return 0;
    }
}

// Gives the path stored in a named mapping's header, by which attach_named opens the file again.
// Without a recorded path the kernel is asked through /proc; an empty string means that failed.
std::string linux_path_of(const FileObject& f) {
    if (!f.path.empty()) return f.path;
    char link[64], buf[4096];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", f.fd);
    ssize_t n = ::readlink(link, buf, sizeof(buf) - 1);
    if (n <= 0) return std::string();
    buf[n] = 0;
    return buf;
}

// Builds the process's side of a named mapping that another process (or an earlier call
// here) created.
DWORD attach_named(const std::shared_ptr<NamedSegment>& seg, MappingObject* m) {
    // Size and protection come from the shared header, so every handle to the name agrees on them.
    // Returns 0 or a Win32 error.
    NamedHeader* h = seg->header();
    m->segment = seg;
    m->size = h->map_size;
    m->protect = h->map_protect;
    if (!h->map_file_backed) {
        m->data_offset = kNamedDataOffset;
        return 0;
    }
    // strnlen keeps the read inside map_path even if the field holds no terminator.
    std::string path(h->map_path, strnlen(h->map_path, sizeof(h->map_path)));
    // A descriptor number means nothing in another process, so the file is opened again by path.
    // Write-copy sections need only read access because their writable views are private.
    int fd = ::open(path.c_str(), (m->protect == PAGE_READWRITE ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) return win32_error_from_errno(errno);
    m->own_fd = fd;
    return 0;
}

// Common body of the create functions: checks the request, prepares the bytes, then attaches the
// name if there is one. Returns null with the last error set on failure.
HANDLE create_mapping(HANDLE file, DWORD protect, uint64_t size, const char* name) {
    DWORD prot = base_protect(protect);
    if (prot == 0 || (protect & SEC_IMAGE)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto m = std::make_shared<MappingObject>();
    m->protect = prot;
    bool named = name && *name;
    std::string path;
    if (file == INVALID_HANDLE_VALUE) {
        if (size == 0) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        // Named shared memory gets its bytes from the segment that named_open provides further
        // down.
        if (!named) {
            int fd = ::memfd_create("scansuite-mapping", MFD_CLOEXEC);
            // A new memfd is empty, and touching pages past its end raises SIGBUS, so it must be
            // given its size before it is mapped.
            if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
                set_last_error_from_errno();
                if (fd >= 0) ::close(fd);
                return nullptr;
            }
            m->own_fd = fd;
            m->size = size;
        }
    } else {
        auto f = handle_lookup_as<FileObject>(file);
        if (!f || f->fd < 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        // mmap needs a readable descriptor even for a writable view, so a write-only file is
        // refused. Write access is needed only for PAGE_READWRITE.
        int mode = ::fcntl(f->fd, F_GETFL) & O_ACCMODE;
        bool readable = mode == O_RDONLY || mode == O_RDWR;
        bool writable = mode == O_WRONLY || mode == O_RDWR;
        if (!readable || (prot == PAGE_READWRITE && !writable)) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        struct stat st;
        if (::fstat(f->fd, &st) != 0) {
            set_last_error_from_errno();
            return nullptr;
        }
        uint64_t fileSize = static_cast<uint64_t>(st.st_size);
        if (size == 0) {
            if (fileSize == 0) {
                SetLastError(ERROR_FILE_INVALID);
                return nullptr;
            }
            size = fileSize;
        } else if (size > fileSize) {
            // Only a read-write section may grow the file. For a 4096-byte file and a size of
            // 65536, a read-only request fails, while a read-write one extends the file with
            // zeros.
            if (prot != PAGE_READWRITE) {
                SetLastError(ERROR_NOT_ENOUGH_MEMORY);
                return nullptr;
            }
            if (::ftruncate(f->fd, static_cast<off_t>(size)) != 0) {
                set_last_error_from_errno();
                return nullptr;
            }
        }
        // The mapping gets its own descriptor, numbered 3 or higher so that it cannot take a
        // standard stream's number.
        int fd = ::fcntl(f->fd, F_DUPFD_CLOEXEC, 3);
        if (fd < 0) {
            set_last_error_from_errno();
            return nullptr;
        }
        m->own_fd = fd;
        m->file = f;
        m->size = size;
        path = linux_path_of(*f);
    }

    bool existed = false;
    if (named) {
        bool fileBacked = file != INVALID_HANDLE_VALUE;
        // This is the size of the segment, not of the file: a header alone for a file mapping, or
        // the header area followed by the bytes for shared memory.
        size_t fileSize = fileBacked ? sizeof(NamedHeader) : kNamedDataOffset + size;
        // Fills in the fields that attach_named reads back. A path that would not fit in map_path
        // with its terminator is refused.
        NamedOpenResult r = named_open(name, SyncKind::FileMapping, true, fileSize, [&](NamedHeader* h, int) {
            if (fileBacked && path.size() >= sizeof(h->map_path)) return DWORD(ERROR_FILENAME_EXCED_RANGE);
            h->map_size = size;
            h->map_protect = prot;
            h->map_file_backed = fileBacked ? 1 : 0;
            if (fileBacked) memcpy(h->map_path, path.c_str(), path.size() + 1);
            return DWORD(0);
        });
        if (!r.segment) {
            SetLastError(r.error);
            return nullptr;
        }
        existed = r.existed;
        if (existed) {
            // The name's mapping wins over the file or size of this call, as on Windows.
            auto other = std::make_shared<MappingObject>();
            // Everything prepared for this call in m is dropped in favour of the mapping described
            // by the header.
            DWORD err = attach_named(r.segment, other.get());
            if (err) {
                SetLastError(err);
                return nullptr;
            }
            m = other;
        } else {
            m->segment = r.segment;
            m->size = size;
            if (!fileBacked) m->data_offset = kNamedDataOffset;
        }
    }
    // The last error is set after the insert so that nothing overwrites it. It is the caller's
    // only sign that a valid handle refers to an older mapping.
    HANDLE h = handle_insert(m);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

}  // namespace
}  // namespace plat

using namespace plat;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
    uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    return create_mapping(file, protect, size, name);
}

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCWSTR name) {
    if (!name) return CreateFileMappingA(file, sa, protect, maximumSizeHigh, maximumSizeLow, nullptr);
    return CreateFileMappingA(file, sa, protect, maximumSizeHigh, maximumSizeLow, utf16_to_utf8(name).c_str());
}

// The access and inherit arguments are ignored; what views may do follows from the protection
// stored with the name.
HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!*name) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    NamedOpenResult r = named_open(name, SyncKind::FileMapping, false, 0, nullptr);
    if (!r.segment) {
        SetLastError(r.error);
        return nullptr;
    }
    auto m = std::make_shared<MappingObject>();
    DWORD err = attach_named(r.segment, m.get());
    if (err) {
        SetLastError(err);
        return nullptr;
    }
    HANDLE h = handle_insert(m);
    SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenFileMappingW(DWORD access, BOOL inherit, LPCWSTR name) {
    if (!name) return OpenFileMappingA(access, inherit, nullptr);
    return OpenFileMappingA(access, inherit, utf16_to_utf8(name).c_str());
}

// Checks alignment, range and access in that order, then maps and records the view. A non-null
// baseAddress is a demand, not a hint: the view goes exactly there or the call fails.
LPVOID MapViewOfFileEx(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                       LPVOID baseAddress) {
    auto m = handle_lookup_as<MappingObject>(mapping);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset % PLAT_ALLOCATION_GRANULARITY != 0) {
        SetLastError(ERROR_MAPPED_ALIGNMENT);
        return nullptr;
    }
    // Testing the offset first keeps the subtraction from wrapping. With a size of 100000 and an
    // offset of 65536, at most 34464 bytes can be mapped.
    if (offset >= m->size || bytes > m->size - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    if (bytes == 0) bytes = static_cast<SIZE_T>(m->size - offset);

    int prot = PROT_READ;
    int flags = MAP_SHARED;
    // Write is tested before copy because FILE_MAP_ALL_ACCESS contains both bits and must give a
    // shared view, unless the section itself is write-copy.
    if (access & FILE_MAP_WRITE) {
        if (m->protect == PAGE_READONLY) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        prot |= PROT_WRITE;
        if (m->protect == PAGE_WRITECOPY) flags = MAP_PRIVATE;
    } else if (access & FILE_MAP_COPY) {  // copy on write: the writes stay in this view
        prot |= PROT_WRITE;
        flags = MAP_PRIVATE;
    } else if (!(access & (FILE_MAP_READ | FILE_MAP_EXECUTE))) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // Makes mmap fail when the range is occupied instead of silently replacing what is mapped
    // there.
    if (baseAddress) flags |= MAP_FIXED_NOREPLACE;
    // The file offset given to mmap must be page-aligned, so data_offset has to be a multiple of
    // the page size as well.
    void* p = ::mmap(baseAddress, bytes, prot, flags, m->fd(), static_cast<off_t>(m->data_offset + offset));
    if (p == MAP_FAILED) {
        SetLastError(baseAddress ? ERROR_INVALID_ADDRESS : win32_error_from_errno(errno));
        return nullptr;
    }
    if (baseAddress && p != baseAddress) {  // a kernel that does not know MAP_FIXED_NOREPLACE
        ::munmap(p, bytes);
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    std::lock_guard<std::mutex> g(g_views_lock);
    views()[reinterpret_cast<uintptr_t>(p)] = View{bytes, m};
    return p;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
    return MapViewOfFileEx(mapping, access, offsetHigh, offsetLow, bytes, nullptr);
}

// Any address inside the view releases the whole view, not just its start address.
BOOL UnmapViewOfFile(LPCVOID baseAddress) {
    std::shared_ptr<MappingObject> released;  // may close the mapping: outside the lock
    {
        // The unmap and the erase share one lock. Otherwise another thread could be given the same
        // address by mmap and record its view, only for this call to erase it.
        std::lock_guard<std::mutex> g(g_views_lock);
        auto it = find_view(baseAddress);
        if (it == views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        ::munmap(reinterpret_cast<void*>(it->first), it->second.length);
        released = std::move(it->second.mapping);
        views().erase(it);
    }
    return TRUE;
}

BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytes) {
    uintptr_t start, end;
    {
        std::lock_guard<std::mutex> g(g_views_lock);
        auto it = find_view(baseAddress);
        if (it == views().end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        uintptr_t viewEnd = it->first + it->second.length;
        uintptr_t a = reinterpret_cast<uintptr_t>(baseAddress);
        // Clamps to the end of the view. Comparing with viewEnd - a avoids the overflow that a +
        // bytes could have for a huge count.
        end = bytes == 0 || bytes > viewEnd - a ? viewEnd : a + bytes;
        uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
        // msync needs a page-aligned start. With 4096-byte pages, 0x11234 becomes 0x11000; end
        // stays put, so the flushed range only widens.
        start = a / page * page;
    }
    // MS_SYNC waits for the write to finish, so it runs after the lock is released and does not
    // hold up other views.
    if (::msync(reinterpret_cast<void*>(start), end - start, MS_SYNC) != 0) {
        set_last_error_from_errno();
        return FALSE;
    }
    return TRUE;
}
