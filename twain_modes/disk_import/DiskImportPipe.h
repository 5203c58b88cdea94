// The pipe to the PDF converter program: length-prefixed text lines both ways ("%05u"
// then the text, no terminator), one instance, the converter as the client.
#pragma once

#include <string>

#include "win32/types.h"

namespace CDiskImport {

// Longest text a received line may carry.
constexpr size_t kMaxPipeLine = 999;

class CMyNamedPipe {
public:
    CMyNamedPipe() = default;
    ~CMyNamedPipe() { Close(); }
    CMyNamedPipe(const CMyNamedPipe&) = delete;
    CMyNamedPipe& operator=(const CMyNamedPipe&) = delete;

    // Creates the pipe under a fresh name (closing one left open): 0 or -1.
    int OpenServer();
    // Waits for the client to open the pipe: 0, or -1 (the pipe is closed then).
    int WaitClient();
    // The line's text length, or -1.
    int SendLine(const std::string& text);
    // The text length, or -1 no pipe, -2 length unreadable, -3 length below 3, -4 text
    // unreadable, -5 length above kMaxPipeLine (the pipe is closed then: the rest of the
    // stream cannot be trusted).
    int RecvLine(std::string* text);
    // 0 handshake done, 1 no pipe, -1 send failed, -2 receive failed.
    int InitClient();
    int Close();

    bool IsOpen() const { return m_pipe != INVALID_HANDLE_VALUE; }
    // Without the "\\.\pipe\" prefix.
    const std::string& Name() const { return m_name; }

private:
    bool ReadExactly(char* buffer, DWORD size);

    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    std::string m_name;
};

}  // namespace CDiskImport
