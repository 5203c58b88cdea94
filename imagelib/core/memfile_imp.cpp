// CMemoryFile and CFileMapping.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "ImpMemoryFile.h"
#include "win32/errors.h"
#include "win32/filemap.h"
#include "win32/files.h"
#include "win32/handles.h"

// Growable byte buffer with a read/write position, and a view of a file mapped into memory.
// CMemoryFile keeps its state in a Record: reads, writes and seeks share one position, while load
// and save move the whole content between the buffer and disk. Its failures are thrown as plain
// LONG codes. CFileMapping takes over a file handle, maps the file in one step and throws
// CImpException instead, so callers of the two classes need different handlers.
struct CMemoryFile::Record : MEM_BUFFER<char> {
    unsigned pos = 0;
};

namespace {
const DWORD kLoadLimit = 0x8000000;  // files of 128 MiB and more are refused

[[noreturn]] void fail_with(LONG code) { throw code; }

// Closes the handle on return and on throw alike. Create it only after the CreateFileA result has
// been checked, so that fail_with may be called at any later point.
class HandleCloser {
public:
    explicit HandleCloser(HANDLE h) : h_(h) {}
    ~HandleCloser() {
        if (h_ != INVALID_HANDLE_VALUE && h_) CloseHandle(h_);
    }

private:
    HANDLE h_;
};
}  // namespace

// Leaves m_rec either complete or null: if resize throws, the half-built Record is deleted before
// the exception goes on.
void CMemoryFile::init() {
    m_rec = new (std::nothrow) Record;
    if (!m_rec) fail_with(IMP_ERR_NO_MEMORY);
    try {
        m_rec->resize(0);
    } catch (...) {
        delete m_rec;
        m_rec = nullptr;
        throw;
    }
}

CMemoryFile::CMemoryFile() : m_rec(nullptr) { init(); }

// Because write moves the position, it stands at the end after construction; call seek(0) before
// reading the data back.
CMemoryFile::CMemoryFile(const void* data, unsigned n) : m_rec(nullptr) {
    init();
    try {
        write(data, n);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the Record has to
        // be deleted here.
        delete m_rec;
        throw;
    }
}

CMemoryFile::CMemoryFile(const char* path) : m_rec(nullptr) {
    init();
    try {
        load(path);
    } catch (...) {
        delete m_rec;
        throw;
    }
}

CMemoryFile::~CMemoryFile() { delete m_rec; }

char* CMemoryFile::begin() { return m_rec->data; }
const char* CMemoryFile::begin() const { return m_rec->data; }
unsigned CMemoryFile::size() const { return m_rec->count; }
bool CMemoryFile::eof() const { return m_rec->pos >= m_rec->count; }

// Accepts 0 up to and including size(), the latter being the append position. A refused value
// returns -1 and leaves the position where it was.
LONG CMemoryFile::seek(LONG pos) {
    if (pos < 0 || static_cast<unsigned>(pos) > m_rec->count) return -1;
    m_rec->pos = static_cast<unsigned>(pos);
    return pos;
}

unsigned CMemoryFile::read(void* dst, unsigned n) {
    if (!dst) fail_with(IMP_ERR_INVALID_ARG);
    if (n == 0 || eof()) return 0;
    // Cannot wrap, since eof() has already ruled out a position at or beyond count. With 10 bytes,
    // position 8 and n = 5, left is 2 and 2 bytes are copied.
    unsigned left = m_rec->count - m_rec->pos;
    unsigned m = n < left ? n : left;
    memcpy(dst, m_rec->data + m_rec->pos, m);
    m_rec->pos += m;
    return m;
}

// Works like fgets: n includes the terminator, the newline is kept, and null is returned only at
// the end of the data. With n = 4, "hello" comes back as "hel" and the next call goes on at "lo".
char* CMemoryFile::gets(char* buf, unsigned n) {
    if (!buf || n == 0) fail_with(IMP_ERR_INVALID_ARG);
    if (eof()) return nullptr;
    unsigned i = 0;
    while (i + 1 < n && m_rec->pos < m_rec->count) {
        char c = m_rec->data[m_rec->pos++];
        buf[i++] = c;
        if (c == '\n') break;
    }
    buf[i] = 0;
    return buf;
}

// Writes the characters without the terminator and adds no newline.
int CMemoryFile::puts(const char* text) {
    if (!text) fail_with(IMP_ERR_INVALID_ARG);
    write(text, static_cast<unsigned>(strlen(text)));
    return 0;
}

// Overwrites from the current position and makes the end of the written bytes the new end of the
// content. With 10 bytes and position 4, writing 2 bytes leaves a size of 6.
unsigned CMemoryFile::write(const void* data, unsigned n) {
    if (!data) fail_with(IMP_ERR_INVALID_ARG);
    // Added in 64 bits because position plus n can exceed 32 bits; a wrapped sum would shrink the
    // buffer and the copy would run past it.
    unsigned long long end = static_cast<unsigned long long>(m_rec->pos) + n;
    if (end > 0xFFFFFFFFull) fail_with(IMP_ERR_NO_MEMORY);
    // The source may lie in this very buffer, which the growth can move.
    const char* src = static_cast<const char*>(data);
    // Tested against capacity rather than count, as a source beyond the current content but within
    // the allocation moves with the block too.
    bool inside = m_rec->data && src >= m_rec->data && src < m_rec->data + m_rec->capacity;
    size_t offset = inside ? size_t(src - m_rec->data) : 0;
    m_rec->resize(static_cast<unsigned>(end));
    if (inside) src = m_rec->data + offset;
    // memmove, not memcpy: a source within this buffer may overlap the destination.
    memmove(m_rec->data + m_rec->pos, src, n);
    m_rec->pos = static_cast<unsigned>(end);
    return n;
}

// Appends at the end of the content wherever the position is, and leaves the position alone. The
// limit check keeps count + 1 from wrapping to 0.
void CMemoryFile::push_back(char c) {
    if (m_rec->count == 0xFFFFFFFFu) fail_with(IMP_ERR_NO_MEMORY);
    m_rec->resize(m_rec->count + 1);
    m_rec->data[m_rec->count - 1] = c;
}

void CMemoryFile::clear() {
    m_rec->resize(0);
    // Must go with the resize, or the position would lie beyond the empty content.
    m_rec->pos = 0;
}

void CMemoryFile::save(const char* path) {
    if (m_rec->count == 0 || !path || !*path) fail_with(IMP_ERR_INVALID_ARG);
    // CREATE_ALWAYS empties an existing file before anything is written, so a failed save does not
    // keep the old content.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail_with(IMP_ERR_FILE_WRITE);
    HandleCloser closer(h);
    DWORD written = 0;
    // A write that succeeds but stores fewer bytes than asked counts as a failure too.
    if (!WriteFile(h, m_rec->data, m_rec->count, &written, nullptr) || written != m_rec->count)
        fail_with(IMP_ERR_FILE_WRITE);
}

void CMemoryFile::load(const char* path) {
    if (!path || !*path) fail_with(IMP_ERR_INVALID_ARG);
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) fail_with(IMP_ERR_FILE_READ);
    HandleCloser closer(h);
    DWORD high = 0;
    // INVALID_FILE_SIZE is also a possible low half of a real size, so only the last error tells
    // the two apart. It is cleared first so that an older error is not taken for one of this call.
    SetLastError(NO_ERROR);
    DWORD low = GetFileSize(h, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) fail_with(IMP_ERR_FILE_READ);
    // A nonzero high half means 4 GiB or more, where low alone would look like a small file.
    if (high != 0 || low >= kLoadLimit) fail_with(IMP_ERR_FILE_READ);

    // Read into fresh storage and take it only when the whole file arrived, so that a
    // failed load never leaves a size that does not match the content.
    MEM_BUFFER<char> fresh;
    fresh.resize(low);
    DWORD total = 0;
    // ReadFile may deliver less than asked, so reading goes on until all bytes are there. Zero
    // bytes means the file ended early, which the check after the loop rejects. An empty file
    // skips the loop and loads as empty content.
    while (total < low) {
        DWORD got = 0;
        if (!ReadFile(h, fresh.data + total, low - total, &got, nullptr) || got == 0) break;
        total += got;
    }
    if (total != low) fail_with(IMP_ERR_FILE_READ);

    char* oldData = m_rec->data;
    unsigned oldCount = m_rec->count, oldCapacity = m_rec->capacity;
    bool oldNotOwned = m_rec->not_owned;
    m_rec->data = fresh.data;
    m_rec->count = fresh.count;
    m_rec->capacity = fresh.capacity;
    m_rec->not_owned = false;  // the new storage is this object's
    m_rec->pos = 0;
    fresh.data = oldData;  // the old storage goes with `fresh`, unless a caller took it
    fresh.count = oldCount;
    fresh.capacity = oldCapacity;
    fresh.not_owned = oldNotOwned;
}

// Only sets the flag: data and size stay in place, so begin() still returns the block the caller
// takes over.
void CMemoryFile::dismiss() { m_rec->not_owned = true; }
// Uses std::free, so the pointer must come from the malloc family; null is accepted.
void CMemoryFile::release(char* buffer) { std::free(buffer); }

int CMemoryFile::test() {
    fputs("CMemoryFile は Release 版です。CMemoryFile のテストは行いません\n", stdout);
    return 1;
}

struct CFileMapping::Record {
    HANDLE file = INVALID_HANDLE_VALUE;
    HANDLE mapping = nullptr;
    void* view = nullptr;
    DWORD protect = 0;
    DWORD size = 0;
};

namespace {
// Only the low 12 bits are compared, so section flags above them do not matter: PAGE_READONLY |
// SEC_COMMIT is 0x8000002, and masking leaves 2, which is PAGE_READONLY.
bool read_only(unsigned long protect) { return (protect & 0xFFFu) == PAGE_READONLY; }
// Covers both failure values: CreateFileA returns INVALID_HANDLE_VALUE, CreateFileMappingA returns
// null.
bool valid(HANDLE h) { return h && h != INVALID_HANDLE_VALUE; }
}  // namespace

CFileMapping::CFileMapping(const char* path, unsigned long protect) : m_rec(nullptr) {
    if (!path || !*path) throw CImpException(IMP_ERR_INVALID_ARG, __FILE__, __LINE__);
    DWORD access = read_only(protect) ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    HANDLE h = CreateFileA(path, access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw CImpException(IMP_ERR_FILE_READ, __FILE__, __LINE__);
    map(h, protect);
}

// Takes ownership of the handle, even when construction throws; the caller must not close it
// afterwards.
CFileMapping::CFileMapping(void* file, unsigned long protect) : m_rec(nullptr) { map(file, protect); }

void CFileMapping::map(void* file, unsigned long protect) {
    Record* rec = new (std::nothrow) Record;
    if (!rec) {
        if (valid(file)) CloseHandle(file);
        throw CImpException(IMP_ERR_NO_MEMORY, __FILE__, __LINE__);
    }
    // The error code and line are noted where a step fails and thrown after the cleanup.
    // GetLastError is thus read before CloseHandle can change it.
    LONG code = 0;
    int line = 0;
    // Runs once; break serves as the jump to the shared cleanup below.
    do {
        if (!valid(file)) {
            code = IMP_ERR_INVALID_ARG, line = __LINE__;
            break;
        }
        rec->file = file;
        DWORD high = 0;
        SetLastError(NO_ERROR);
        DWORD low = GetFileSize(file, &high);
        if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || high != 0) {
            code = IMP_ERR_FILE_READ, line = __LINE__;
            break;
        }
        rec->size = low;
        rec->protect = static_cast<DWORD>(protect);
        // Maximum size 0, 0 means the present file size. Windows refuses this for an empty file,
        // so such a file ends in an exception.
        rec->mapping = CreateFileMappingA(file, nullptr, static_cast<DWORD>(protect), 0, 0, nullptr);
        if (!rec->mapping) {
            code = LONG(IMP_ERR_WIN32_BASE | LONG(GetLastError())), line = __LINE__;
            break;
        }
        rec->view = MapViewOfFile(rec->mapping, read_only(protect) ? FILE_MAP_READ : FILE_MAP_ALL_ACCESS, 0, 0, 0);
        if (!rec->view) {
            code = LONG(IMP_ERR_WIN32_BASE | LONG(GetLastError())), line = __LINE__;
            break;
        }
        // Set only when all steps have succeeded, so a Record held by an object has a view, a
        // mapping and a file.
        m_rec = rec;
        return;
    } while (false);
    if (valid(rec->mapping)) CloseHandle(rec->mapping);
    if (valid(rec->file)) CloseHandle(rec->file);
    delete rec;
    throw CImpException(code, __FILE__, line);
}

// Releases in reverse order of creation. Pointers from getPtr() are invalid from here on.
CFileMapping::~CFileMapping() {
    if (!m_rec) return;
    if (m_rec->view) UnmapViewOfFile(m_rec->view);
    if (valid(m_rec->mapping)) CloseHandle(m_rec->mapping);
    if (valid(m_rec->file)) CloseHandle(m_rec->file);
    delete m_rec;
}

void* CFileMapping::getPtr() const { return m_rec ? m_rec->view : nullptr; }
unsigned CFileMapping::getSize() const { return m_rec ? m_rec->size : 0; }
int CFileMapping::test() { return 1; }
