// The link's two log writers, which share one log file: the trace writer (commands,
// sessions, requests) and the discovery log writer (levels, printf formats). Neither shows
// a secret: the bearer token and session identifiers are masked in every line.
#pragma once

#include <cstdarg>
#include <string>

#include "win32/types.h"

namespace lanscan {

// Discovery log levels.
constexpr int kLogError = 1;
constexpr int kLogWarning = 2;
constexpr int kLogInfo = 3;

// What every masked secret reads as in the log.
constexpr const char* kMaskedText = "********";

// Secrets the log writers mask wherever they appear (process-wide).
enum class SecretSlot { BearerToken, SessionId };
void log_set_secret(SecretSlot slot, const std::string& value);
// The text with every registered secret, every "sessionId" value of JSON text and every
// bearer credential replaced by kMaskedText.
std::string mask_secrets(const std::string& text);

class CLinkLog {
public:
    // Logging on or off, and the log file (Windows path).
    void Configure(bool on, const std::string& winPath);
    bool Enabled() const { return m_bOn; }
    const std::string& FilePath() const { return m_szPath; }

    // Trace writer: one line with time stamp and thread id.
    void Trace(const std::string& message) const;
    void TraceF(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    // Discovery log writer: level tag and a formatted message (at most 255 characters)
    // that carries its own line feed; level 0 or no format writes nothing.
    void Discovery(int level, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void DiscoveryV(int level, const char* format, va_list args) const;

private:
    void Append(const std::string& bytes, bool denyWriters) const;

    bool m_bOn = false;
    std::string m_szPath;
};

}  // namespace lanscan
