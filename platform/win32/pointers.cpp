#include "win32/pointers.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

uintptr_t page_size() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::atomic<bool> table_only{false};

// True when [first, last] (inclusive) lies in mappings that all carry the permission
// ('r' or 'w'), read from the text of the mapping table.
bool table_says(uintptr_t first, uintptr_t last, char permission) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return false;
    uintptr_t need = first;
    bool covered = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long start = 0, end = 0;
        char perms[8] = {0};
        if (std::sscanf(line, "%llx-%llx %7s", &start, &end, perms) != 3) continue;
        if (end <= need) continue;
        if (start > need) break;  // a hole before the rest of the range
        bool allowed = permission == 'w' ? perms[1] == 'w' : perms[0] == 'r';
        if (!allowed) break;
        if (end - 1 >= last) {
            covered = true;
            break;
        }
        need = static_cast<uintptr_t>(end);
    }
    std::fclose(maps);
    return covered;
}

// The mapping table's query of one address (Linux 6.11 and later): the mapping that holds
// it, without the kernel writing out the whole table as text, which costs about a
// millisecond in a process with many libraries.
struct MappingQuery {
    uint64_t size;
    uint64_t query_flags;
    uint64_t query_addr;
    uint64_t vma_start;
    uint64_t vma_end;
    uint64_t vma_flags;
    uint64_t vma_page_size;
    uint64_t vma_offset;
    uint64_t inode;
    uint32_t dev_major;
    uint32_t dev_minor;
    uint32_t vma_name_size;
    uint32_t build_id_size;
    uint64_t vma_name_addr;
    uint64_t build_id_addr;
};
constexpr unsigned long kMappingQuery = _IOWR('f', 17, MappingQuery);
constexpr uint64_t kMappingReadable = 1, kMappingWritable = 2;

// What a thread keeps open for its probes: the mapping table (for its query) and a pipe
// (for the bytes), opened at its first probe instead of at every probe, which cost as much as
// the probe itself. Both belong to the process that opened them: after a fork the child's
// first probe opens its own, as the inherited table describes the parent's memory and the
// inherited pipe is shared with it.
struct ProbeFiles {
    pid_t owner = 0;
    int maps = -1;
    int ends[2] = {-1, -1};
    void close_all() {
        for (int* fd : {&maps, &ends[0], &ends[1]})
            if (*fd >= 0) {
                // Never close what a parent opened: the numbers may name the child's own files.
                if (owner == getpid()) close(*fd);
                *fd = -1;
            }
    }
    ~ProbeFiles() { close_all(); }
    // The thread's files for this process, opened as they are first needed.
    void own() {
        const pid_t pid = getpid();
        if (owner != pid) {
            close_all();
            owner = pid;
        }
    }
    int table() {
        own();
        if (maps < 0) maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        return maps;
    }
    bool pipe_ends() {
        own();
        if (ends[0] < 0 && pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) ends[0] = ends[1] = -1;
        return ends[0] >= 0;
    }
    // After a pipe left in doubt (bytes that may still be in it): the next probe takes another.
    void drop_pipe() {
        for (int* fd : {&ends[0], &ends[1]})
            if (*fd >= 0) close(*fd), *fd = -1;
    }
};
thread_local ProbeFiles probe_files;

// 1 or 0 as the query answers, -1 when the kernel has no such query.
int query_says(uintptr_t first, uintptr_t last, char permission) {
    const int fd = probe_files.table();
    if (fd < 0) return -1;
    const uint64_t wanted = permission == 'w' ? kMappingWritable : kMappingReadable;
    uintptr_t need = first;
    int answer = 0;
    for (;;) {
        MappingQuery q{};
        q.size = sizeof q;
        q.query_addr = need;  // flags 0: only the mapping that covers the address
        if (ioctl(fd, kMappingQuery, &q) != 0) {
            answer = errno == ENOENT ? 0 : -1;  // no mapping there, or no query
            break;
        }
        if (!(q.vma_flags & wanted) || q.vma_start > need || q.vma_end <= need) break;
        if (q.vma_end - 1 >= last) {
            answer = 1;
            break;
        }
        need = static_cast<uintptr_t>(q.vma_end);
    }
    return answer;
}

bool mapped_with(uintptr_t first, uintptr_t last, char permission) {
    if (!table_only.load(std::memory_order_relaxed)) {
        const int answer = query_says(first, last, permission);
        if (answer >= 0) return answer == 1;
    }
    return table_says(first, last, permission);
}

// Copies `count` bytes at `address` out of the own process. 1 when copied, 0 when a byte
// is unreadable, -1 when the kernel refuses the call itself.
int copy_out(uintptr_t address, void* into, size_t count) {
    iovec local{into, count};
    iovec remote{reinterpret_cast<void*>(address), count};
    ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    if (got == static_cast<ssize_t>(count)) return 1;
    if (got < 0 && (errno == ENOSYS || errno == EPERM)) return -1;
    return 0;
}

// True when one byte of every page of [first, last] can be read, by copying them out.
bool copies_out(uintptr_t first, uintptr_t last) {
    const uintptr_t page = page_size();
    unsigned char scratch[256];
    iovec local[256];
    iovec remote[256];
    uintptr_t at = first;
    for (;;) {
        int n = 0;
        while (n < 256) {
            local[n] = {&scratch[n], 1};
            remote[n] = {reinterpret_cast<void*>(at), 1};
            ++n;
            uintptr_t next = (at & ~(page - 1)) + page;
            if (next == 0 || next > last) {
                at = 0;
                break;
            }
            at = next;
        }
        ssize_t got = process_vm_readv(getpid(), local, n, remote, n, 0);
        if (got < 0 && (errno == ENOSYS || errno == EPERM)) return mapped_with(first, last, 'r');
        if (got != n) return false;
        if (at == 0) return true;
    }
}

// 1 when one byte of every page of [first, last] reaches a pipe of our own (the kernel reads
// it as any system call reads a caller's buffer, and answers "bad address" where a read
// would fault: no mapping, no access, a guard region, a file's mapping past its end), 0
// when one does not, -1 when no pipe can be had. Unlike copying the pages out of the own
// process, this takes no process-wide lock: other threads mapping and unmapping memory at
// the same time do not hold it up.
int reaches_pipe(uintptr_t first, uintptr_t last) {
    if (!probe_files.pipe_ends()) return -1;
    const int* ends = probe_files.ends;
    const uintptr_t page = page_size();
    iovec bytes[1024];
    unsigned char drain[1024];
    int answer = 1;
    uintptr_t at = first;
    while (answer == 1 && at != 0) {
        int n = 0;
        while (n < 1024 && at != 0) {
            bytes[n++] = {reinterpret_cast<void*>(at), 1};
            const uintptr_t next = (at & ~(page - 1)) + page;
            at = (next == 0 || next > last) ? 0 : next;
        }
        const ssize_t sent = writev(ends[1], bytes, n);
        if (sent != n) answer = 0;
        if (sent > 0 && read(ends[0], drain, size_t(sent)) != sent) {
            answer = 0;
            probe_files.drop_pipe();
        }
    }
    return answer;
}

bool readable(uintptr_t first, uintptr_t last) {
    if (!table_only.load(std::memory_order_relaxed)) {
        // The mapping's read permission first (the kernel's query of one address, beside other
        // threads' mapping changes); then the bytes themselves.
        const int mapped = query_says(first, last, 'r');
        if (mapped == 0) return false;
        if (mapped == 1) {
            const int reached = reaches_pipe(first, last);
            if (reached >= 0) return reached == 1;
        }
    }
    return copies_out(first, last);
}

std::mutex overrides_lock;
std::atomic<bool> have_overrides{false};
std::vector<std::pair<DWORD, bool>> overrides;

BOOL processor_answer(DWORD feature) {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    switch (feature) {
    case PF_MMX_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("mmx");
    case PF_XMMI_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("sse");
    case PF_XMMI64_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("sse2");
    case PF_SSE3_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("sse3");
    case PF_SSSE3_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("ssse3");
    case PF_SSE4_1_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("sse4.1");
    case PF_SSE4_2_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("sse4.2");
    case PF_AVX_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("avx");
    case PF_AVX2_INSTRUCTIONS_AVAILABLE: return __builtin_cpu_supports("avx2");
    case PF_RDTSC_INSTRUCTION_AVAILABLE:
    case PF_COMPARE_EXCHANGE_DOUBLE:
    case PF_NX_ENABLED:
    case PF_PAE_ENABLED: return TRUE;
#if defined(__x86_64__)
    case PF_COMPARE_EXCHANGE128: return TRUE;
#endif
    default: return FALSE;
    }
#else
    (void)feature;
    return FALSE;
#endif
}

}  // namespace

BOOL IsBadReadPtr(const void* p, UINT_PTR bytes) {
    if (bytes == 0) return FALSE;
    uintptr_t first = reinterpret_cast<uintptr_t>(p);
    if (!p || bytes - 1 > UINTPTR_MAX - first) return TRUE;
    return readable(first, first + (bytes - 1)) ? FALSE : TRUE;
}

BOOL IsBadWritePtr(LPVOID p, UINT_PTR bytes) {
    if (bytes == 0) return FALSE;
    uintptr_t first = reinterpret_cast<uintptr_t>(p);
    if (!p || bytes - 1 > UINTPTR_MAX - first) return TRUE;
    return mapped_with(first, first + (bytes - 1), 'w') ? FALSE : TRUE;
}

BOOL IsBadStringPtrA(LPCSTR s, UINT_PTR max) {
    if (max == 0) return FALSE;
    if (!s) return TRUE;
    const uintptr_t page = page_size();
    uintptr_t at = reinterpret_cast<uintptr_t>(s);
    UINT_PTR left = max;
    std::vector<char> chunk(page);
    while (left > 0) {
        uintptr_t room = page - (at & (page - 1));
        size_t count = static_cast<size_t>(room < left ? room : left);
        int copied = copy_out(at, chunk.data(), count);
        if (copied < 0) {
            // The kernel refuses the copy: judge by the mapping table, page by page.
            if (!mapped_with(at, at + count - 1, 'r')) return TRUE;
            if (std::memchr(reinterpret_cast<const void*>(at), 0, count)) return FALSE;
        } else if (copied == 0) {
            return TRUE;
        } else if (std::memchr(chunk.data(), 0, count)) {
            return FALSE;
        }
        left -= count;
        if (at + count < at) return TRUE;  // ran off the top of the address space
        at += count;
    }
    return FALSE;
}

BOOL IsProcessorFeaturePresent(DWORD feature) {
    if (have_overrides.load()) {
        std::lock_guard<std::mutex> hold(overrides_lock);
        for (const auto& o : overrides)
            if (o.first == feature) return o.second ? TRUE : FALSE;
    }
    return processor_answer(feature);
}

namespace plat {
void processor_feature_override(DWORD feature, bool present) {
    std::lock_guard<std::mutex> hold(overrides_lock);
    for (auto& o : overrides)
        if (o.first == feature) {
            o.second = present;
            return;
        }
    overrides.emplace_back(feature, present);
    have_overrides.store(true);
}

void pointer_probes_read_text_table(bool on) { table_only.store(on); }

void processor_feature_clear_overrides() {
    std::lock_guard<std::mutex> hold(overrides_lock);
    overrides.clear();
    have_overrides.store(false);
}
}  // namespace plat
