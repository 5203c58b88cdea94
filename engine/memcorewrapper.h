// The engine allocator. Every allocation of the OCR engine, the binarization engine and
// table extraction goes through these functions with the caller's source file and line,
// so that a diagnostic memory-control library ("memcore.dll") can account for every block.
//
// Binding. When the library holding this code is loaded, the optional memory-control
// library is loaded by its bare name and its seven entries are looked up; when it is
// missing, or any entry is, nothing is bound and every call goes to the run-time heap.
// The binding never changes while the library is loaded, so a block is always released by
// the allocator that made it. Each library linking this code has a binding of its own.
//
// Blocks. Blocks from ocr_mem_malloc, _calloc and _realloc are released with ocr_mem_free;
// blocks from the aligned forms only with ocr_mem_aligned_free. Exhaustion is a null
// result, never an exception. On the heap, ocr_mem_msize answers the size that was asked
// for (a zero-byte block is a valid block of size 0).
#pragma once

#include <stddef.h>

#include "win32/types.h"

// The caller's source position, for the last two arguments of every call.
#if defined(__FILE_NAME__)
#define OCR_MEM_HERE __FILE_NAME__, __LINE__
#else
#define OCR_MEM_HERE __FILE__, __LINE__
#endif

// The entries of the memory-control library, by the names it exports them under.
typedef int(WINAPI* memcore_mm_init_fn)(const char* source, int line);
typedef int(WINAPI* memcore_mm_end_fn)();
typedef void*(WINAPI* memcore_malloc_fn)(size_t size, const char* source, int line);
typedef void*(WINAPI* memcore_calloc_fn)(size_t count, size_t size, const char* source, int line);
typedef void*(WINAPI* memcore_realloc_fn)(void* block, size_t size, const char* source, int line);
typedef int(WINAPI* memcore_free_fn)(void* block, const char* source, int line);
typedef size_t(WINAPI* memcore_msize_fn)(void* block, const char* source, int line);

#define MEMCORE_LIBRARY_NAME "memcore.dll"

// An uninitialised block, or null.
void* ocr_mem_malloc(size_t size, const char* source, int line);
// A zero-filled block of count x size bytes, or null (also when the product overflows).
void* ocr_mem_calloc(size_t count, size_t size, const char* source, int line);
// The block resized, its contents kept up to the smaller size; null when memory is
// exhausted, the old block then staying valid. A null block allocates; size 0 gives null
// and keeps the old block.
void* ocr_mem_realloc(void* block, size_t size, const char* source, int line);
// Releases a block of the functions above; null is accepted. The result carries nothing.
int ocr_mem_free(void* block, const char* source, int line);
// The size of a block of the functions above; 0 for null.
size_t ocr_mem_msize(void* block, const char* source, int line);

// 16-byte-aligned blocks; any other alignment gives null. The raw block is kept in the 8
// bytes before the aligned address.
void* ocr_mem_aligned_malloc(size_t size, size_t alignment, const char* source, int line);
void* ocr_mem_aligned_calloc(size_t count, size_t size, size_t alignment, const char* source, int line);
void ocr_mem_aligned_free(void* block, const char* source, int line);

// Non-zero while the memory-control library is bound (every block then goes through it).
int ocr_mem_bound();

// Forwarded to the memory-control library's mm_init and mm_end; 0 and nothing else
// without it.
int ocr_mem_init(const char* source, int line);
int ocr_mem_end(const char* source, int line);
