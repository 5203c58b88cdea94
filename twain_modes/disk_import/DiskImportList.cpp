// Which file is imported next: the list file with its companion files, or the names that
// the two watch threads take from the change notifications of the import folder.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "DebugLog.h"
#include "DiskImportFiles.h"
#include "FileTypes.h"
#include "win32/clock.h"
#include "win32/dirwatch.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/strings.h"
#include "win32/sync.h"
#include "win32/threads.h"

using tvip::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

namespace CDiskImport {
namespace {

// Process-wide, as the threads test them between waits; 0 ends a thread.
std::atomic<LONG> g_notifyGeneration{0};
std::atomic<LONG> g_listGeneration{0};
// Signalled both by a finished overlapped read and by LoadNextImageFileDynamicStop, so a thread
// woken by it must test its generation before it takes the read as done.
std::atomic<HANDLE> g_completionEvent{nullptr};

// Moves the counter on by 1 to 999 and returns the new number. A thread that still holds an older
// number sees the mismatch and ends. From 0 with a step of 417 the new generation is 417. The lock
// guards the random engine, which is not safe for two callers at once.
LONG NextGeneration(std::atomic<LONG>& counter) {
    static std::minstd_rand random(static_cast<unsigned>(GetTickCount()) | 1u);
    static CRITICAL_SECTION* lock = [] {
        auto* cs = new CRITICAL_SECTION;
        InitializeCriticalSection(cs);
        return cs;
    }();
    EnterCriticalSection(lock);
    const LONG step = static_cast<LONG>(random() % 999) + 1;
    LeaveCriticalSection(lock);
    return counter.fetch_add(step) + step;
}

// A wait of 0 ms only asks for the state: a thread handle stays unsignalled until its thread ends,
// so WAIT_TIMEOUT means it still runs. A null handle counts as not running.
bool ThreadRunning(HANDLE thread) { return thread && WaitForSingleObject(thread, 0) == WAIT_TIMEOUT; }

// The thread works directly on the CSupply object, which therefore has to outlive it;
// LoadNextImageFileDynamicStop waits for the thread for that reason.
DWORD WINAPI NotifyThreadProc(LPVOID self) {
    static_cast<CSupply*>(self)->TargetFileNameBufferListThread();
    return 0;
}
DWORD WINAPI ListThreadProc(LPVOID self) {
    static_cast<CSupply*>(self)->TargetFileNameListThread();
    return 0;
}

// The text between the first and the last double quote; false when there are not two.
bool Unquote(const std::string& column, std::string* value) {
    const size_t first = column.find('"');
    const size_t last = column.rfind('"');
    // With no quote both searches give npos, with a single one they give the same place. Text
    // outside the quotes is dropped, which also removes the carriage return at the end of a list
    // line.
    if (first == std::string::npos || last == first) return false;
    *value = column.substr(first + 1, last - first - 1);
    return true;
}

// Keeps the trailing separator so that a file name can be appended directly: "C:\in\list.csv"
// gives "C:\in\". A bare file name gives an empty folder.
std::string FolderOf(const std::string& path) {
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// Reads n bytes, at most 4, with the highest byte first: 00 01 02 gives 258.
uint32_t Be(const BYTE* p, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

// Works on a zero-filled copy of fixed size, so a short record yields zeros for its absent fields
// and a longer one is cut. The highest offset read is 58, so kCompanionSize must be at least 59.
CompanionRecord DecodeCompanion(const BYTE* bytes, size_t size) {
    BYTE b[kCompanionSize] = {};
    std::memcpy(b, bytes, size < kCompanionSize ? size : kCompanionSize);
    CompanionRecord r;
    r.value1 = Be(b, 4);
    r.value2 = Be(b + 4, 4);
    r.value3 = Be(b + 8, 4);
    r.value4 = Be(b + 12, 4);
    // Byte 17 tells whether byte 16 counts; when it is 0 the value is reported as 0. Byte 56 does
    // the same for bytes 57 and 58 below.
    r.value16 = b[17] ? b[16] : 0;
    r.xResolution = static_cast<WORD>(Be(b + 18, 2));
    r.yResolution = static_cast<WORD>(Be(b + 20, 2));
    r.value5 = Be(b + 24, 4);
    r.value6 = Be(b + 28, 4);
    r.value7 = static_cast<WORD>(Be(b + 32, 2));
    r.value8 = Be(b + 49, 3);
    r.value56 = b[56] ? static_cast<BYTE>(b[57] | b[58]) : 0;
    return r;
}

// Splits at the first three commas and leaves the rest to the fourth column. The output is written
// only after all four columns have proved to be quoted, so a refused line leaves it unchanged.
bool ParseImageListLine(const std::string& line, ListLine* out) {
    const size_t c1 = line.find(',');
    if (c1 == std::string::npos) return false;
    const size_t c2 = line.find(',', c1 + 1);
    if (c2 == std::string::npos) return false;
    const size_t c3 = line.find(',', c2 + 1);
    if (c3 == std::string::npos) return false;
    const std::string side = line.substr(c1 + 1, c2 - c1 - 1);
    ListLine l;
    if (!Unquote(line.substr(0, c1), &l.image) || !Unquote(side, &l.side) ||
        !Unquote(line.substr(c2 + 1, c3 - c2 - 1), &l.mark) || !Unquote(line.substr(c3 + 1), &l.companion))
        return false;
    l.side = side;  // compared with its quotes
    *out = l;
    return true;
}

// Appends one entry per usable line to the shared file list. The result is 0 even when the list
// cannot be opened; a caller notices that through a list that stays empty.
TW_UINT16 CSupply::ReadImageListFile() {
    HANDLE file = CreateFileA(m_core.m_importPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CMyLog::Print(kLogError, "%s open \"%s\" LastError=%u", "CSupply::ReadImageListFile",
                      m_core.m_importPath.c_str(), GetLastError());
        return 0;
    }
    std::string text;
    char chunk[4096];
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof(chunk), &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);

    const std::string folder = FolderOf(m_core.m_importPath);
    // Starting at the first line break skips the header. A file without any line break therefore
    // gives no entries.
    size_t at = text.find('\n');  // the header line
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t end = text.find('\n', at + 1);
        const std::string line = text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1);
        // Moved on before the checks below, so that a skipped line cannot be read again. After a
        // last line without a line break this is npos, which ends the loop.
        at = end;
        ListLine parsed;
        if (!ParseImageListLine(line, &parsed)) continue;
        ImageListEntry entry;
        entry.path = folder + parsed.image;
        entry.companionPath = folder + parsed.companion;
        // An exact comparison, quotes and case included: "Front" or a column with a space outside
        // the quotes gives 0.
        entry.front = parsed.side == "\"front\"" ? 1 : 0;
        entry.mark = std::strtol(parsed.mark.c_str(), nullptr, 10) == 1 ? 1 : 0;
        // Opening the image serves two ends: a row whose image cannot be opened is left out, and
        // the creation time is taken from the handle.
        HANDLE image = CreateFileA(entry.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
        if (image == INVALID_HANDLE_VALUE) continue;
        GetFileTime(image, &entry.creationTime, nullptr, nullptr);
        CloseHandle(image);
        EnterCriticalSection(&m_core.m_listLock);
        m_core.m_fileList.push_back(entry);
        LeaveCriticalSection(&m_core.m_listLock);
    }
    return 0;
}

// The record is reset first, so values of the previous image never carry over to one without a
// companion. A companion that is named but cannot be opened fails the image.
TW_UINT16 CSupply::ReadCompanionRecord() {
    m_companion = CompanionRecord();
    if (m_core.m_companionPath.empty()) return 0;  // watched folder: no companion, zeroed record
    HANDLE file = CreateFileA(m_core.m_companionPath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        CMyLog::Print(kLogError, "%s open \"%s\" LastError=%u", "CSupply::ReadCompanionRecord",
                      m_core.m_companionPath.c_str(), GetLastError());
        return TWCC_FILENOTFOUND;
    }
    BYTE bytes[kCompanionSize] = {};
    DWORD got = 0;
    ReadFile(file, bytes, sizeof(bytes), &got, nullptr);
    CloseHandle(file);
    m_companion = DecodeCompanion(bytes, got);
    return 0;
}

bool CSupply::FileListEmpty() {
    EnterCriticalSection(&m_core.m_listLock);
    const bool empty = m_core.m_fileList.empty();
    LeaveCriticalSection(&m_core.m_listLock);
    return empty;
}

// Serves list mode. A new entry is taken only when the current file has no pages left, so a
// multi-page file is finished first. Files that end in kResultSkipped are passed over until one
// gives another result or the list runs out.
TW_UINT16 CSupply::LoadNextImageFile() {
    for (;;) {
        if (m_core.m_stopFlag) return kResultStop;
        if (PagesRemaining() == 0) {
            // The test for an empty list and the removal of its front entry stay under one lock,
            // so no other thread can change the list between them.
            EnterCriticalSection(&m_core.m_listLock);
            if (m_core.m_fileList.empty()) {
                LeaveCriticalSection(&m_core.m_listLock);
                return kResultListEmpty;
            }
            m_core.m_currentEntry = m_core.m_fileList.front();
            m_core.m_fileList.pop_front();
            LeaveCriticalSection(&m_core.m_listLock);
            m_core.m_currentImagePath = m_core.m_currentEntry.path;
            m_core.m_companionPath = m_core.m_currentEntry.companionPath;
            m_movedToException = false;
        }
        const TW_UINT16 result = LoadImageFile();
        if (result != kResultSkipped) return result;
    }
}

// A next index of 0 means that no multi-page file is in progress. After the first page of a
// three-page TIFF the index is 1 and the result is 2. Once nothing is left, the counters are
// cleared for the next file.
TW_UINT32 CSupply::PagesRemaining() {
    if (m_nextPageIndex == 0) return 0;
    TW_UINT32 count = m_pageCount;
    // Only TIFF and PDF files can have further pages, and a PDF only while the path of its next
    // page is set.
    if (m_core.m_currentImagePath.empty() || (m_kind == kKindPdf && m_pdfNextPagePath.empty()) ||
        (m_kind != kKindTiff && m_kind != kKindPdf))
        count = 0;
    if (count > m_nextPageIndex) return count - m_nextPageIndex;
    m_pageCount = 0;
    m_nextPageIndex = 0;
    m_filePageNumber = 0;
    return 0;
}

// Refuses a name that already carries the rename affix, at its start for action 1 and at its end
// for action 2. With action 2 and the affix "_DONE", "scan1_done" is refused. The affix must
// already be in upper case, as only the name is converted here.
bool CSupply::AcceptFileName(const std::string& baseName) const {
    const TW_UINT32 action = m_core.m_afterImport;
    const std::string& affix = m_core.m_renameAffixUpper;
    if ((action != 1 && action != 2) || affix.empty() || baseName.size() < affix.size()) return true;
    const std::string upper = ToUpper(baseName);
    const std::string part = action == 1 ? upper.substr(0, affix.size()) : upper.substr(upper.size() - affix.size());
    return part != affix;
}

// Serves the watched folder: checks that it exists, opens it once for both threads and their later
// restarts, then hands out pending pages before new names. With nothing to do it waits in short
// steps.
TW_UINT16 CSupply::LoadNextImageFileDynamic() {
    const std::string& folder = m_core.m_importPath;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        ShowFileError(GetLastError(), true, false, folder + "\\");
        return kResultNoFolder;
    }
    FindClose(search);
    if (!m_directory) {
        // Backup semantics are required to open a folder, and the overlapped flag lets the
        // notification thread wait with a time limit. The wide sharing lets other programs create,
        // rename and delete files meanwhile.
        HANDLE dir = CreateFileA(folder.c_str(), FILE_LIST_DIRECTORY,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
        if (dir == INVALID_HANDLE_VALUE) {
            ShowFileError(GetLastError(), true, false, folder);
            return TWCC_PAPERJAM;
        }
        m_directory = dir;
    }
    if (!CreateWatchFolderThread()) return 1;

    // System time counts in units of 100 ns, so a wait time of 30 seconds becomes 300,000,000.
    const ULONGLONG waitLimit = static_cast<ULONGLONG>(m_core.m_waitTime) * 10000000ull;
    m_waitStart = 0;
    for (;;) {
        if (m_core.m_stopFlag) return kResultStop;
        TW_UINT16 result;
        if (PagesRemaining() > 0) {
            result = LoadImageFile();
        } else {
            std::string name;
            EnterCriticalSection(&m_core.m_listLock);
            if (!m_core.m_fileList.empty()) {
                name = m_core.m_fileList.front().path;
                m_core.m_fileList.pop_front();
            }
            LeaveCriticalSection(&m_core.m_listLock);
            // A Windows file name cannot contain an asterisk, so this entry cannot be a real file.
            // It was queued last, so the names found before it have been handed out by now.
            if (name == "*") {
                m_core.m_noMoreImages = 1;
                return kResultEndMark;
            }
            if (!name.empty()) {
                if (!m_core.m_includeSubfolders && name.find_first_of("\\/") != std::string::npos) continue;
                m_core.m_currentImagePath = (name[0] == '\\' || name[0] == '/') ? folder + name : folder + "\\" + name;
                // No list row stands behind a watched file, so the companion path and creation
                // time of an earlier entry must not remain.
                m_core.m_companionPath.clear();
                m_movedToException = false;
                m_core.m_currentEntry.creationTime = FILETIME{};
                result = LoadImageFile();
            } else {
                HANDLE events[2] = {m_core.m_newFileEvent, m_core.m_cancelEvent};
                const DWORD count = m_core.m_cancelEvent ? 2 : 1;
                // The 100 ms limit brings the loop back to the stop flag and the time check. The
                // cancel event is optional and takes part only when it is set.
                const DWORD wait = WaitForMultipleObjects(count, events, FALSE, 100);
                if (wait == WAIT_OBJECT_0) continue;
                if (wait == WAIT_OBJECT_0 + 1) {
                    CMyLog::Print(kLogError, "%s mWatchFolderCancelEvent", "CSupply::LoadNextImageFileDynamic");
                    return kResultStop;
                }
                if (wait != WAIT_TIMEOUT) {
                    CMyLog::Print(kLogError, "%s WaitForMultipleObjects LastError=%u",
                                  "CSupply::LoadNextImageFileDynamic", GetLastError());
                    return 1;
                }
                FILETIME now;
                GetSystemTimeAsFileTime(&now);
                const ULONGLONG t = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
                if (m_waitStart == 0) m_waitStart = t;
                // The limit applies only after a page has been transferred, so the wait for the
                // first file is open-ended. A wait time of 0 turns the limit off.
                if (m_core.m_pagesTransferred == 0 || waitLimit == 0) continue;
                if (t - m_waitStart > waitLimit) return kResultWaitTimeOut;
                continue;
            }
        }
        if (result != kResultRetry) return result;
    }
}

// May be called before every image: running threads are kept, and ended ones are replaced under a
// new generation. If one thread cannot be created the other is still tried, but the result is
// false.
bool CSupply::CreateWatchFolderThread() {
    bool ok = true;
    HANDLE* threads[2] = {&m_notifyThread, &m_listThread};
    LPTHREAD_START_ROUTINE procs[2] = {NotifyThreadProc, ListThreadProc};
    std::atomic<LONG>* counters[2] = {&g_notifyGeneration, &g_listGeneration};
    LONG* generations[2] = {&m_notifyGeneration, &m_listGeneration};
    for (int i = 0; i < 2; ++i) {
        HANDLE& t = *threads[i];
        if (t && !ThreadRunning(t)) {
            CloseHandle(t);
            t = nullptr;
        }
        if (t) continue;
        *generations[i] = NextGeneration(*counters[i]);
        // The generation has to be stored before this call, because the new thread reads it as its
        // first step.
        t = CreateThread(nullptr, 0, procs[i], this, 0, nullptr);
        if (!t) {
            CMyLog::Print(kLogInfo, "%s CreateThread LastError=%u", "CSupply::CreateWatchFolderThread", GetLastError());
            ok = false;
            continue;
        }
        SetThreadPriority(t, i == 0 ? THREAD_PRIORITY_TIME_CRITICAL : THREAD_PRIORITY_NORMAL);
    }
    return ok;
}

// Only collects raw notification buffers and leaves their decoding to the list thread, so that the
// next read is issued with little delay.
void CSupply::TargetFileNameBufferListThread() {
    static const char* kName = "CSupply::TargetFileNameBufferListThread";
    CMyLog::Print(kLogInfo, "Start %s", kName);
    const LONG generation = m_notifyGeneration;
    if (!g_completionEvent) g_completionEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!g_completionEvent) {
        CMyLog::Print(kLogError, "%s CreateEvent LastError=%u", kName, GetLastError());
        return;
    }
    DWORD size = 65536;
    BYTE* buffer = nullptr;
    while (g_notifyGeneration == generation) {
        // A fresh buffer per read, since a filled one is handed to the queue. It is zeroed so that
        // a completion without data reads as a single record with action 0, which the list thread
        // passes over.
        buffer = static_cast<BYTE*>(std::calloc(1, size));
        if (!buffer) {
            CMyLog::Print(kLogError, "%s calloc size=%u", kName, size);
            break;
        }
        ResetEvent(g_completionEvent);
        OVERLAPPED ovl{};
        ovl.hEvent = g_completionEvent;
        DWORD filled = 0;
        if (!ReadDirectoryChangesW(m_directory, buffer, size, m_core.m_includeSubfolders ? TRUE : FALSE,
                                   FILE_NOTIFY_CHANGE_FILE_NAME, &filled, &ovl, nullptr)) {
            CMyLog::Print(kLogError, "%s ReadDirectoryChangesW LastError=%u", kName, GetLastError());
            break;
        }
        bool ended = false;
        for (;;) {
            const DWORD wait = WaitForSingleObject(g_completionEvent, 1000);
            // Tested before the wait result, because the event may have been set just to wake this
            // thread. The one-second limit lets it notice a stop while the folder is quiet.
            if (g_notifyGeneration != generation || m_core.m_stopFlag) {
                ended = true;
                break;
            }
            if (wait == WAIT_OBJECT_0) break;
            if (wait != WAIT_TIMEOUT) {
                CMyLog::Print(kLogError, "%s WaitForSingleObject LastError=%u", kName, GetLastError());
                ended = true;
                break;
            }
        }
        if (ended) break;
        if (GetOverlappedResult(m_directory, &ovl, &filled, FALSE)) {
            EnterCriticalSection(&m_core.m_queueLock);
            m_notifications.push_back(buffer);
            LeaveCriticalSection(&m_core.m_queueLock);
            // The queue owns the buffer now and the list thread frees it, so the free at the end
            // must not see it.
            buffer = nullptr;
            SetEvent(m_core.m_bufferQueuedEvent);
            continue;
        }
        const DWORD error = GetLastError();
        // Some file systems refuse large buffers. The size is halved from 65536 down to 4096 at
        // the lowest before the error ends the thread.
        if (size > 4096 && (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_USER_BUFFER)) {
            size /= 2;
            CMyLog::Print(kLogError, "%s GetOverlappedResult Retry size=%uKB", kName, size / 1024);
            std::free(buffer);
            buffer = nullptr;
            continue;
        }
        CMyLog::Print(kLogError, "%s GetOverlappedResult LastError=%u", kName, error);
        break;
    }
    std::free(buffer);
    CMyLog::Print(kLogInfo, "End %s", kName);
}

// Decodes the queued buffers into names, queues them for LoadNextImageFileDynamic and frees each
// buffer. Names stay relative to the import folder.
void CSupply::TargetFileNameListThread() {
    static const char* kName = "CSupply::TargetFileNameListThread";
    CMyLog::Print(kLogInfo, "Start %s", kName);
    const LONG generation = m_listGeneration;
    // The list is emptied when an import starts and when the watch stops; a thread that
    // starts again within an import (after the end mark or a failure) keeps what is queued.
    while (g_listGeneration == generation) {
        if (m_core.m_stopFlag) break;
        BYTE* buffer = nullptr;
        EnterCriticalSection(&m_core.m_queueLock);
        if (!m_notifications.empty()) {
            buffer = m_notifications.front();
            m_notifications.pop_front();
        }
        LeaveCriticalSection(&m_core.m_queueLock);
        if (!buffer) {
            // A buffer queued just before this reset loses its signal. The 100 ms limit on the
            // wait makes sure that it is found all the same.
            ResetEvent(m_core.m_bufferQueuedEvent);
            if (WaitForSingleObject(m_core.m_bufferQueuedEvent, 100) == WAIT_FAILED)
                CMyLog::Print(kLogError, "%s WaitForSingleObject LastError=%u", kName, GetLastError());
            continue;
        }
        bool endMark = false;
        for (size_t at = 0; g_listGeneration == generation;) {
            FILE_NOTIFY_INFORMATION record;
            // The fixed part of a record is three 4-byte fields: offset of the next record, action
            // and name length. The name starts at byte 12, is not terminated, and its length
            // counts bytes, so 16 means 8 characters of UTF-16.
            std::memcpy(&record, buffer + at, 12);
            if (record.Action == FILE_ACTION_ADDED && record.FileNameLength > 0) {
                std::u16string wide(record.FileNameLength / 2, u'\0');
                std::memcpy(&wide[0], buffer + at + 12, wide.size() * 2);
                const std::string name = plat::utf16_to_utf8(wide);
                CMyLog::Print(kLogInfo, "%s File=\"%s\"", kName, name.c_str());
                // New subfolders are not imported. A name whose attributes cannot be read is
                // treated as a file, and the loader reports any error.
                const DWORD attributes = GetFileAttributesA((m_core.m_importPath + "\\" + name).c_str());
                const bool folder = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
                if (!folder) {
                    const size_t slash = name.find_last_of("\\/");
                    const std::string fileName = slash == std::string::npos ? name : name.substr(slash + 1);
                    const size_t dot = fileName.rfind('.');
                    const std::string base = dot == std::string::npos ? fileName : fileName.substr(0, dot);
                    if (!m_core.m_endMarkName.empty() && ToUpper(fileName) == m_core.m_endMarkUpper) {
                        // Ends both threads. The notification thread sees it at its next wake-up,
                        // within about a second.
                        g_notifyGeneration = 0;
                        g_listGeneration = 0;
                        ImageListEntry mark;
                        mark.path = "*";
                        EnterCriticalSection(&m_core.m_listLock);
                        m_core.m_fileList.push_back(mark);
                        LeaveCriticalSection(&m_core.m_listLock);
                        SetEvent(m_core.m_newFileEvent);
                        endMark = true;
                        // Later records of this buffer are dropped, so nothing is queued behind
                        // the end mark.
                        break;
                    }
                    if (AcceptFileName(base)) {
                        ImageListEntry entry;
                        entry.path = name;
                        EnterCriticalSection(&m_core.m_listLock);
                        m_core.m_fileList.push_back(entry);
                        const size_t count = m_core.m_fileList.size();
                        LeaveCriticalSection(&m_core.m_listLock);
                        CMyLog::Print(kLogInfo, "%s Num=%u File=\"%s\"", kName, static_cast<unsigned>(count),
                                      name.c_str());
                        SetEvent(m_core.m_newFileEvent);
                    }
                }
            }
            if (record.NextEntryOffset == 0) break;
            at += record.NextEntryOffset;
        }
        std::free(buffer);
        if (endMark) break;
    }
    CMyLog::Print(kLogInfo, "End %s", kName);
}

void CSupply::ClearNotificationQueue() {
    EnterCriticalSection(&m_core.m_queueLock);
    for (BYTE* b : m_notifications) std::free(b);
    m_notifications.clear();
    LeaveCriticalSection(&m_core.m_queueLock);
}

void CSupply::LoadNextImageFileDynamicStop() {
    static const char* kName = "CSupply::LoadNextImageFileDynamicStop";
    CMyLog::Print(kLogInfo, "Start %s handle=%p", kName, m_directory);
    if (m_directory) {
        CloseHandle(m_directory);
        m_directory = nullptr;
    }
    // Both threads must have ended before their handles, queues and the directory go.
    if (m_notifyThread) {
        if (ThreadRunning(m_notifyThread)) {
            // The generation is cleared before the event is set; otherwise the woken thread could
            // find its number still valid and go on. The endless wait means that this method must
            // not run on either watch thread.
            g_notifyGeneration = 0;
            if (g_completionEvent) SetEvent(g_completionEvent);
            WaitForSingleObject(m_notifyThread, INFINITE);
        }
        CloseHandle(m_notifyThread);
        m_notifyThread = nullptr;
    }
    if (m_listThread) {
        if (ThreadRunning(m_listThread)) {
            g_listGeneration = 0;
            SetEvent(m_core.m_bufferQueuedEvent);
            SetEvent(m_core.m_newFileEvent);
            WaitForSingleObject(m_listThread, INFINITE);
        }
        CloseHandle(m_listThread);
        m_listThread = nullptr;
    }
    // With both threads ended nothing can be queued any more, so buffers not yet decoded and names
    // not yet imported are dropped for good.
    ClearNotificationQueue();
    m_core.ClearFileList();
    CMyLog::Print(kLogInfo, "End %s", kName);
}

}  // namespace CDiskImport
