// Whole-file input and output: a growable in-memory file with a file-like position, and a
// mapping of a whole disk file into memory.
#pragma once

#include "ImpImage.h"

// Throws the bare LONG codes IMP_ERR_INVALID_ARG, IMP_ERR_FILE_READ (load),
// IMP_ERR_FILE_WRITE (save) and IMP_ERR_NO_MEMORY.
class PICTKIT_API CMemoryFile {
public:
    CMemoryFile();
    // The position is then n, at the end: seek(0) before reading.
    CMemoryFile(const void* data, unsigned n);
    explicit CMemoryFile(const char* path);
    ~CMemoryFile();

    char* begin();
    const char* begin() const;
    unsigned size() const;

    // -1 for a position below 0 or beyond the size (nothing changes); the size itself is
    // allowed.
    LONG seek(LONG pos);
    unsigned read(void* dst, unsigned n);
    // Up to n - 1 bytes, to and including a line feed; null at the end.
    char* gets(char* buf, unsigned n);
    // Writing at the position drops what was stored after the written stretch.
    int puts(const char* text);
    unsigned write(const void* data, unsigned n);
    // Appends after the last byte; the position does not move.
    void push_back(char c);
    void clear();

    void save(const char* path);
    // Replaces the content by the bytes of a file below 128 MiB; a failed load keeps the
    // content as it was.
    void load(const char* path);

    // The caller takes the buffer from begin() and frees it with release().
    void dismiss();
    static void release(char* buffer);
    int test();

    CMemoryFile(const CMemoryFile&) = delete;
    CMemoryFile& operator=(const CMemoryFile&) = delete;

    struct Record;

private:
    bool eof() const;
    void init();

    Record* m_rec;
};

// A whole disk file mapped into memory. Raises CImpException.
class PICTKIT_API CFileMapping {
public:
    // Read-only when the low 12 bits of protect are PAGE_READONLY, else read and write.
    CFileMapping(const char* path, unsigned long protect);
    // Takes over an open file handle: it is closed by the destructor, and also when
    // mapping fails.
    CFileMapping(void* file, unsigned long protect);
    ~CFileMapping();

    void* getPtr() const;
    unsigned getSize() const;
    static int test();

    CFileMapping(const CFileMapping&) = delete;
    CFileMapping& operator=(const CFileMapping&) = delete;

    struct Record;

private:
    void map(void* file, unsigned long protect);

    Record* m_rec;
};
