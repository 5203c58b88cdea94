// The ASPI transport: requests go to an ASPI for Win32 library ("WNASPI32.DLL", entries by
// ordinal, else "HATASPI.DLL", entries by name), completion is signalled by an event.
#pragma once

#include "Transport.h"

namespace vq {

constexpr DWORD kInterfaceAspiWnaspi = 3;
constexpr DWORD kInterfaceAspiHataspi = 4;

class CAspi32 : public CASPI {
public:
    // Loads the ASPI library and asks it for its host adapters.
    CAspi32();
    ~CAspi32() override;

    BOOL OpenTransport(int requests, int slots) override;
    DWORD GetSupportInfo() override;
    BOOL ExecuteRequest(const SRB_ExecSCSICmd* request, int index, DWORD length, BOOL* completed) override;
    BOOL SendReset() override;
    BOOL HasHostAdapter() override;
    void WaitMilliseconds(DWORD ms) override;
    BOOL WaitForCompletion() override;

    DWORD HostAdapterCount() const { return m_hostAdapters; }

protected:
    // For the still-image transports, which share the request handling but load no library.
    struct NoLibrary {};
    explicit CAspi32(NoLibrary);

private:
    void LoadAspiLibrary();
    void FreeAspiLibrary();

    HMODULE m_library = nullptr;
    PFN_GetASPI32SupportInfo m_getSupportInfo = nullptr;
    PFN_SendASPI32Command m_sendCommand = nullptr;
    DWORD m_hostAdapters = 0;
    HANDLE m_completionEvent = nullptr;
};

}  // namespace vq
