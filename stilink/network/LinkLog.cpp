/*
 * Builds log lines, masks the secrets in them and appends them to the configured file. The trace
 * and discovery writers each format their own time stamp and then meet in Append, which opens,
 * writes and closes the file for every line, so no handle outlives a call. Registered secrets sit
 * in a process-wide table under their own lock, apart from each object's switch and path.
 */
#include "LinkLog.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/files.h"
#include "win32/handles.h"
#include "win32/threads.h"

namespace lanscan {
namespace {

std::mutex g_secretsLock;
std::string g_secrets[2];

void replace_all(std::string& text, const std::string& what, const std::string& with) {
    // An empty string is found at every position, so the loop below would never end.
    if (what.empty()) return;
    size_t pos = 0;
    while ((pos = text.find(what, pos)) != std::string::npos) {
        text.replace(pos, what.size(), with);
        // Resumes behind the inserted text, so a secret that is itself part of the mask is not
        // matched again and again.
        pos += with.size();
    }
}

// Masks the string value that follows `key` (a quoted JSON key) up to its closing quote.
void mask_json_values(std::string& text, const std::string& key) {
    size_t pos = 0;
    while ((pos = text.find(key, pos)) != std::string::npos) {
        size_t p = pos + key.size();
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        // Without a colon the quoted word was a value, not a key; the search goes on behind it.
        if (p >= text.size() || text[p] != ':') {
            pos = p;
            continue;
        }
        ++p;
        while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
        if (p >= text.size() || text[p] != '"') {
            pos = p;
            continue;
        }
        // A backslash skips the character after it, so an escaped quote does not end the value:
        // ab\"cd is masked whole. Without a closing quote everything up to the end of the text is
        // masked.
        size_t start = p + 1, end = start;
        while (end < text.size() && text[end] != '"') end += (text[end] == '\\' && end + 1 < text.size()) ? 2 : 1;
        if (end > text.size()) end = text.size();
        text.replace(start, end - start, kMaskedText);
        pos = start + std::string(kMaskedText).size();
    }
}

// The credential after "Bearer " up to the end of the token characters.
void mask_bearer(std::string& text) {
    const std::string tag = "Bearer ";
    size_t pos = 0;
    while ((pos = text.find(tag, pos)) != std::string::npos) {
        size_t start = pos + tag.size(), end = start;
        while (end < text.size() && text[end] != '"' && text[end] != '\r' && text[end] != '\n' && text[end] != ' ')
            ++end;
        if (end > start) text.replace(start, end - start, kMaskedText);
        pos = start;
        if (end > start) pos += std::string(kMaskedText).size();
    }
}

}  // namespace

void log_set_secret(SecretSlot slot, const std::string& value) {
    std::lock_guard<std::mutex> lock(g_secretsLock);
    // Replaces the slot's former value, which is from then on no longer masked by its text; an
    // empty value clears the slot.
    g_secrets[static_cast<int>(slot)] = value;
}

std::string mask_secrets(const std::string& text) {
    std::string out = text;
    {
        std::lock_guard<std::mutex> lock(g_secretsLock);
        for (const std::string& s : g_secrets)
            // Very short values would blot out ordinary text; the key masking below covers them in JSON.
            if (s.size() >= 4) replace_all(out, s, kMaskedText);
    }
    // These two passes go by the surrounding text, so they also catch identifiers and tokens that
    // were never registered or are too short for the pass above.
    mask_json_values(out, "\"sessionId\"");
    mask_bearer(out);
    return out;
}

void CLinkLog::Configure(bool on, const std::string& winPath) {
    m_bOn = on;
    m_szPath = winPath;
}

void CLinkLog::Append(const std::string& bytes, bool denyWriters) const {
    // With denyWriters the open fails while another writer has the file, and keeps other writers
    // out until the handle is closed.
    DWORD share = denyWriters ? FILE_SHARE_READ : (FILE_SHARE_READ | FILE_SHARE_WRITE);
    HANDLE h = INVALID_HANDLE_VALUE;
    // Another writer of this file may hold it for one line; try a few times, then give up.
    for (int attempt = 0; attempt < 20 && h == INVALID_HANDLE_VALUE; ++attempt) {
        h = CreateFileA(m_szPath.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a sharing violation earns another attempt; a missing folder, say, ends the call at
        // once and the line is dropped.
        if (h == INVALID_HANDLE_VALUE && GetLastError() != ERROR_SHARING_VIOLATION) return;
    }
    if (h == INVALID_HANDLE_VALUE) return;
    SetFilePointer(h, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
}

void CLinkLog::Trace(const std::string& message) const {
    if (!m_bOn || m_szPath.empty()) return;
    SYSTEMTIME st;
    GetLocalTime(&st);
    char head[64];
    std::snprintf(head, sizeof(head), "%04d/%02d/%02d %02d:%02d:%02d:%03d [%d] ", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, static_cast<int>(GetCurrentThreadId()));
    Append(head + mask_secrets(message) + "\n", false);
}

void CLinkLog::TraceF(const char* format, ...) const {
    if (!m_bOn || !format) return;
    va_list args;
    va_start(args, format);
    va_list copy;
    // The measuring pass uses up its va_list, so it gets a copy and args stays fresh for the
    // second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&text[0], text.size() + 1, format, args);
    va_end(args);
    Trace(text);
}

void CLinkLog::Discovery(int level, const char* format, ...) const {
    va_list args;
    va_start(args, format);
    DiscoveryV(level, format, args);
    va_end(args);
}

void CLinkLog::DiscoveryV(int level, const char* format, va_list args) const {
    if (!m_bOn || m_szPath.empty() || level <= 0 || !format) return;
    // Indexed by level; entry 0 only pads, since level 0 has returned already. Levels above 3 are
    // written without a tag.
    static const char* const tags[] = {"", "[ERR] ", "[WARN]", "[INFO]"};
    const char* tag = level <= 3 ? tags[level] : "";
    char message[256];
    std::vsnprintf(message, sizeof(message), format, args);
    SYSTEMTIME st;
    GetLocalTime(&st);
    char head[64];
    std::snprintf(head, sizeof(head), "%04d/%02d/%02d %02d:%02d:%02d.%03ld ", st.wYear, st.wMonth, st.wDay,
                  st.wHour, st.wMinute, st.wSecond, static_cast<long>(st.wMilliseconds));
    Append(std::string(head) + tag + mask_secrets(message), true);
}

}  // namespace lanscan
