// Registry values of the pages under HKEY_LOCAL_MACHINE; the key paths are string
// resources of the module. One key is open at a time and closed after each call.
#pragma once

#include <string>

#include "win32/types.h"

namespace proppages {

class CRegAccess {
public:
    explicit CRegAccess(HINSTANCE strings) : strings_(strings) {}
    virtual ~CRegAccess() = default;

    std::string KeyPath(UINT keyId) const;
    // Both true only when the read succeeds with at least one byte.
    bool ReadString(UINT keyId, const std::string& name, std::string* value);
    bool ReadDword(UINT keyId, const std::string& name, DWORD* value);
    // A binary value of at most `size` bytes; `read` gets how many came.
    bool ReadBinary(UINT keyId, const std::string& name, BYTE* data, DWORD size, DWORD* read);
    bool WriteString(UINT keyId, const std::string& name, const std::string& value, bool create);
    // A string written as a buffer of `size` bytes (zero-padded); false when it does not fit.
    bool WriteStringBuffer(UINT keyId, const std::string& name, const std::string& value, DWORD size, bool create);
    bool WriteBinary(UINT keyId, const std::string& name, const BYTE* data, DWORD size, bool create);
    bool WriteDword(UINT keyId, const std::string& name, DWORD value, bool create);

private:
    bool Write(UINT keyId, const std::string& name, DWORD type, const BYTE* data, DWORD size, bool create);
    HINSTANCE strings_;
};

}  // namespace proppages
