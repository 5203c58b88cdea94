// PDF files: the outside converter program turns each page into a bitmap file under a
// prefix this module names; the pages are read one ahead, so the file is known to be done
// when the converter reports no further page.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "DebugLog.h"
#include "DiskImportFiles.h"
#include "DiskImportPipe.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/pipes.h"
#include "win32/process.h"
#include "win32/registry.h"
#include "win32/threads.h"

using tvip::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

namespace CDiskImport {
namespace {

// Drives an external PDF converter over a named pipe and loads the bitmap pages it writes.
// LoadImageFilePdf starts or reuses the converter, sends it the PDF path and an output prefix,
// then receives page file names and passes each to LoadImageFileBmp. The order is fixed: create
// the pipe, start the process, wait for its connection, get INIT answered, then send the request.
// The request also sets m_pdfPrefix, against which later page names are checked. m_pdfNextPagePath
// carries the page read ahead from one call to the next; while it is empty, a call begins a new
// conversion.
constexpr const char* kPipePrefix = "\\\\.\\pipe\\";
// The same number as the "Invalid or unsupported file format." entry in the English message table.
constexpr TW_UINT16 kResultConversionFailed = 6105;

// Atomic, so two threads opening pipes at the same moment still get different numbers in their
// pipe names.
std::atomic<unsigned> g_pipeCounter{0};

bool StartsWith(const std::string& s, const char* head) { return s.compare(0, std::strlen(head), head) == 0; }

// Folds only A to Z: 'T' equals 't', while bytes outside ASCII must match exactly.
bool EqualNoCase(char a, char b) {
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    return a == b;
}

// Whether `path` names a file below `prefix` (the prefix itself, then a name that climbs
// nowhere).
bool BelowPrefix(const std::string& path, const std::string& prefix) {
    // An empty prefix would match every path, and a path no longer than the prefix names no page
    // file of its own.
    if (prefix.empty() || path.size() <= prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (!EqualNoCase(path[i], prefix[i])) return false;
    size_t start = prefix.size();
    while (start <= path.size()) {
        // With prefix C:\Temp\job, the path C:\Temp\job_1.bmp leaves the piece "_1.bmp" and
        // passes; C:\Temp\job\..\x.bmp leaves "" and then "..", and is refused. Both slashes
        // separate pieces because Windows accepts either.
        size_t end = path.find_first_of("\\/", start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0) return false;
        // After the last piece this becomes size + 1, which ends the loop.
        start = end + 1;
    }
    // The search begins behind the prefix, so the prefix's own drive colon is allowed; a later
    // colon could address an alternate data stream.
    return path.find(':', prefix.size()) == std::string::npos;
}

}  // namespace

// ---- CMyNamedPipe ----

int CMyNamedPipe::OpenServer() {
    Close();
    char name[128];
    snprintf(name, sizeof(name), "Tavolin_IP_TVConvertPDF_%u_%u_%u_%u", GetCurrentProcessId(), GetCurrentThreadId(),
             ++g_pipeCounter, unsigned(std::time(nullptr) % 10000));
    const std::string full = std::string(kPipePrefix) + name;
    // Byte mode keeps no message boundaries, which is why every line carries its length. PIPE_WAIT
    // makes connecting, reading and writing block, and the instance limit of 1 admits a single
    // client.
    m_pipe = CreateNamedPipeA(full.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0,
                              0, 100, nullptr);
    if (m_pipe == INVALID_HANDLE_VALUE) {
        CMyLog::Print(kLogError, "%s CreateNamedPipe pipe=%s LastError=0x%08X", "CMyNamedPipe::OpenServer",
                      full.c_str(), GetLastError());
        return -1;
    }
    // Stored only once the pipe exists and cleared by Close, so the name is empty whenever no pipe
    // is open.
    m_name = name;
    CMyLog::Print(kLogInfo, "%s pipe=%s", "CMyNamedPipe::OpenServer", full.c_str());
    return 0;
}

int CMyNamedPipe::WaitClient() {
    if (!IsOpen()) return -1;
    // A client may connect between CreateNamedPipe and this call; Windows then reports
    // ERROR_PIPE_CONNECTED, which counts as success here.
    if (!ConnectNamedPipe(m_pipe, nullptr) && GetLastError() != DWORD(ERROR_PIPE_CONNECTED)) {
        CMyLog::Print(kLogError, "%s ConnectNamedPipe pipe=%s LastError=0x%08X", "CMyNamedPipe::WaitClient",
                      m_name.c_str(), GetLastError());
        Close();
        return -1;
    }
    return 0;
}

int CMyNamedPipe::SendLine(const std::string& text) {
    static const char* kName = "CMyNamedPipe::SendLine";
    // 99999 is the largest length that five digits can express; a sixth would shift the text for
    // the reader.
    if (!IsOpen() || text.size() > 99999) return -1;
    char head[6];
    snprintf(head, sizeof(head), "%05u", unsigned(text.size()));
    const std::string line = head + text;
    size_t sent = 0;
    // WriteFile may accept only part of the line, so the rest is sent from where it stopped.
    // "INIT" travels as "00004INIT".
    while (sent < line.size()) {
        DWORD n = 0;
        if (!WriteFile(m_pipe, line.data() + sent, DWORD(line.size() - sent), &n, nullptr) || n == 0) {
            CMyLog::Print(kLogError, "%s WriteFile sent=%u remaining=%u LastError=0x%08X", kName, unsigned(sent),
                          unsigned(line.size() - sent), GetLastError());
            return -1;
        }
        sent += n;
    }
    CMyLog::Print(kLogInfo, "%s \"%s\"", kName, line.c_str());
    // Empty text gives 0, so callers test for a negative result to detect failure.
    return int(text.size());
}

// A read may return fewer bytes than asked for, so it repeats until size is reached. A failed or
// zero-byte read gives false and can leave the buffer partly filled.
bool CMyNamedPipe::ReadExactly(char* buffer, DWORD size) {
    DWORD got = 0;
    while (got < size) {
        DWORD n = 0;
        if (!ReadFile(m_pipe, buffer + got, size - got, &n, nullptr) || n == 0) return false;
        got += n;
    }
    return true;
}

int CMyNamedPipe::RecvLine(std::string* text) {
    static const char* kName = "CMyNamedPipe::RecvLine";
    text->clear();
    if (!IsOpen()) return -1;
    char head[6] = {};
    if (!ReadExactly(head, 5)) {
        CMyLog::Print(kLogError, "%s length LastError=0x%08X", kName, GetLastError());
        return -2;
    }
    unsigned length = 0;
    for (int i = 0; i < 5; ++i) {
        // Only plain digits pass, so signs and blanks are refused; "00005" becomes 5.
        if (head[i] < '0' || head[i] > '9') {
            CMyLog::Print(kLogError, "%s length \"%s\"", kName, head);
            return -2;
        }
        length = length * 10 + unsigned(head[i] - '0');
    }
    if (length < 3) {
        CMyLog::Print(kLogError, "%s length=%u", kName, length);
        return -3;
    }
    // Must stay ahead of the read, because body has room for kMaxPipeLine characters plus one.
    if (length > kMaxPipeLine) {
        CMyLog::Print(kLogError, "%s length=%u refused", kName, length);
        Close();
        return -5;
    }
    char body[kMaxPipeLine + 1];
    if (!ReadExactly(body, length)) {
        CMyLog::Print(kLogError, "%s text length=%u LastError=0x%08X", kName, length, GetLastError());
        return -4;
    }
    // The received bytes have no terminator, so the length bounds the copy.
    text->assign(body, length);
    CMyLog::Print(kLogInfo, "%s \"%s%s\"", kName, head, text->c_str());
    return int(length);
}

// Sends INIT and drops replies until one begins with "ERR " and carries at least one character
// more. Leftover page lines from an earlier request are thus discarded before a running converter
// is reused. The number in the answer is logged but does not affect the result.
int CMyNamedPipe::InitClient() {
    static const char* kName = "CMyNamedPipe::InitClient";
    if (!IsOpen()) return 1;
    if (SendLine("INIT") < 0) return -1;
    std::string answer;
    for (;;) {
        if (RecvLine(&answer) < 0) {
            CMyLog::Print(kLogError, "%s no answer pipe=%s", kName, m_name.c_str());
            return -2;
        }
        if (answer.size() >= 5 && StartsWith(answer, "ERR ")) break;
    }
    CMyLog::Print(kLogInfo, "%s pipe=%s \"%s\"", kName, m_name.c_str(), answer.c_str());
    return 0;
}

// Can be called repeatedly, since the handle is reset; OpenServer, the error paths and the
// destructor depend on that.
int CMyNamedPipe::Close() {
    if (IsOpen()) {
        CloseHandle(m_pipe);
        CMyLog::Print(kLogInfo, "%s pipe=%s", "CMyNamedPipe::Close", m_name.c_str());
    }
    m_pipe = INVALID_HANDLE_VALUE;
    m_name.clear();
    return 0;
}

// ---- The converter ----

std::string CSupply::GetTVCaptureInstallPath() {
    static const char* kName = "CSupply::GetTVCaptureInstallPath";
    const char* keyName = "SOFTWARE\\KVX\\Tavolin Capture";
    HKEY key = nullptr;
    // KEY_WOW64_32KEY selects the 32-bit registry view, even in a 64-bit process.
    LONG rc = RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ | KEY_WOW64_32KEY, &key);
    if (rc != ERROR_SUCCESS) {
        CMyLog::Print(kLogError, "%s RegOpenKeyEx \"%s\" %d", kName, keyName, int(rc));
        return std::string();
    }
    char value[265] = {};
    // One byte less than the zeroed buffer, because a registry string may be stored without its
    // terminator.
    DWORD size = 264, type = 0;
    rc = RegQueryValueExA(key, "InstallLocation", nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) {
        CMyLog::Print(kLogError, "%s RegQueryValueEx \"InstallLocation\" %d", kName, int(rc));
        return std::string();
    }
    return std::string(value);
}

TW_UINT16 CSupply::ConvertPdfAddEnvPath() {
    static const char* kName = "CSupply::ConvertPdfAddEnvPath";
    const std::string install = GetTVCaptureInstallPath();
    if (install.empty()) return 1;
    // Without a buffer the call returns the size including the terminator, or 0 if there is no
    // such variable. m_pathSaved records which, so ConvertPdfExec can later restore the value or
    // remove the variable.
    const DWORD need = GetEnvironmentVariableA("Path", nullptr, 0);
    m_pathSaved = need > 0;
    m_savedPath.clear();
    if (need > 0) {
        char* old = static_cast<char*>(std::malloc(need));
        if (!old) {
            CMyLog::Print(kLogError, "%s no memory size=%u", kName, need);
            return 1;
        }
        const DWORD got = GetEnvironmentVariableA("Path", old, need);
        m_savedPath.assign(old, got < need ? got : 0);
        std::free(old);
    }
    std::string path = install;
    // Installing in C:\A with an old value of C:\B gives C:\A;C:\B; an old value that already
    // starts with ';' gets no second one.
    if (m_savedPath.empty() || m_savedPath[0] != ';') path += ';';
    path += m_savedPath;
    SetEnvironmentVariableA("Path", path.c_str());
    CMyLog::Print(kLogInfo, "%s added-path=\"%s;...\"", kName, install.c_str());
    return 0;
}

TW_UINT16 CSupply::ConvertPdfExec() {
    static const char* kName = "CSupply::ConvertPdfExec";
    // A converter still connected from an earlier PDF answers here and is reused; any other
    // outcome leads to a new pipe and process.
    if (m_pipe.InitClient() == 0) return 0;
    if (GetTVCaptureInstallPath().empty()) return kResultUnreadable;
    if (m_pipe.OpenServer() != 0) return 1;
    const std::string program = ModuleFolder() + "\\TVIPConvertPDF.exe";
    // The quotes keep a folder name with spaces in one argument. The converter receives the pipe
    // name without the prefix.
    std::string command = "\"" + program + "\" ASCII " + m_pipe.Name();
    const TW_UINT16 added = ConvertPdfAddEnvPath();
    if (added) {
        m_pipe.Close();
        return added;
    }
    STARTUPINFOA si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    // The null environment makes the child inherit this process's variables, so Path has to be
    // extended before this call. The command line must be a writable buffer.
    const BOOL started =
        CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
    // Read before Path is restored, since that call can overwrite the last error.
    const DWORD error = GetLastError();
    // The extended search path is for the converter only.
    SetEnvironmentVariableA("Path", m_pathSaved ? m_savedPath.c_str() : nullptr);
    if (!started) {
        CMyLog::Print(kLogError, "%s CreateProcess \"%s\" cmd=\"%s\" LastError=0x%08X", kName, program.c_str(),
                      command.c_str(), error);
        m_pipe.Close();
        return 1;
    }
    // Closing these handles does not end the converter; it is reached through the pipe from here
    // on.
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    if (m_pipe.WaitClient() != 0) return 1;
    return m_pipe.InitClient() < 0 ? 1 : 0;
}

TW_UINT16 CSupply::ConvertPdfRequest() {
    char temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(MAX_PATH, temp);
    // On success n is the length without terminator; with too small a buffer it is the size
    // needed, hence the upper bound.
    m_pdfPrefix = (n > 0 && n < MAX_PATH ? std::string(temp, n) : std::string()) + m_pipe.Name();
    if (m_pipe.SendLine("PDF " + m_core.m_currentImagePath) < 0) return 1;
    if (m_pipe.SendLine("BMP " + m_pdfPrefix) < 0) return 1;
    return 0;
}

// A zero result has two meanings: a page line fills path, while "ERR 0" leaves it empty to say
// that no page follows. Callers must therefore check path as well as the result.
TW_UINT16 CSupply::ConvertPdfRecvPage(std::string* path) {
    static const char* kName = "CSupply::ConvertPdfRecvPage";
    path->clear();
    std::string line;
    if (m_pipe.RecvLine(&line) < 0) return 1;
    if (StartsWith(line, "BMP ")) {
        const std::string page = line.substr(4);
        // Only our own page files are loaded and deleted; another process must not make
        // this module delete whatever it names.
        if (!BelowPrefix(page, m_pdfPrefix)) {
            CMyLog::Print(kLogError, "%s page \"%s\" not below \"%s\"", kName, page.c_str(), m_pdfPrefix.c_str());
            return kResultConversionFailed;
        }
        *path = page;
        return 0;
    }
    if (StartsWith(line, "ERR ")) return std::atoi(line.c_str() + 4) != 0 ? kResultConversionFailed : 0;
    CMyLog::Print(kLogError, "%s unknown \"%s\"", kName, line.c_str());
    return 9;
}

// For a three-page PDF the first call receives pages 1 and 2 and sets m_pageCount to 2, the second
// raises it to 3, and the third finds no successor and leaves it at 3. The count is therefore
// final only once m_pdfNextPagePath is empty.
TW_UINT16 CSupply::LoadImageFilePdf() {
    TW_UINT16 result;
    if (!m_pdfNextPagePath.empty()) {
        m_pdfPagePath = m_pdfNextPagePath;
        result = ConvertPdfRecvPage(&m_pdfNextPagePath);
    } else {
        // Failures of the start and the request show in the receive that follows.
        ConvertPdfExec();
        ConvertPdfRequest();
        m_pageCount = 0;
        result = ConvertPdfRecvPage(&m_pdfPagePath);
        m_pageCount += 1;
        // No second answer comes after a failure or after "no page" at all.
        if (result == 0 && !m_pdfPagePath.empty()) result = ConvertPdfRecvPage(&m_pdfNextPagePath);
    }
    if (result != 0) return result;
    if (!m_pdfNextPagePath.empty()) m_pageCount += 1;
    if (m_pdfPagePath.empty()) {
        CMyLog::Print(kLogError, "%s no page \"%s\"", "CSupply::LoadImageFilePdf", m_core.m_currentImagePath.c_str());
        return 1;
    }
    result = LoadImageFileBmp(nullptr, m_pdfPagePath.c_str());
    if (result == 0) {
        // Advances only after a successful load; an index of 0 becomes 1, which is also the page
        // number.
        m_nextPageIndex += 1;
        m_filePageNumber = m_nextPageIndex;
    }
    return result;
}

void CSupply::ClosePipe() { m_pipe.Close(); }

}  // namespace CDiskImport
