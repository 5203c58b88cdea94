// The scanner search: datagram layouts, the UDP socket wrapper and the adapter list.
#pragma once

#include <cstddef>
#include <vector>

#include "win32/types.h"

namespace lanscan {

constexpr WORD kSearchPort = 52217;
constexpr WORD kSearchRequestValue = 512;
// The search protocol's key code; the scanner echoes it in its reply.
constexpr DWORD kSearchKeyCode = 0x4B565831u;
constexpr DWORD kSearchBroadcastAddress = 0xFFFFFFFFu;

constexpr size_t kSearchRequestSize = 32;
constexpr size_t kSearchReplySize = 144;

// Search request, bytes on the wire (multi-byte values big-endian unless noted).
#pragma pack(push, 1)
struct SEARCH_REQUEST {
    BYTE keyCode[4];
    BYTE mode[4];
    BYTE adapterIp[4];  // network byte order
    BYTE hardware[8];   // 6 bytes and 2 zero bytes
    BYTE marker[4];     // 00 00 00 FF
    BYTE request[2];    // 512
    BYTE reserved[6];
};
#pragma pack(pop)
static_assert(sizeof(SEARCH_REQUEST) == kSearchRequestSize, "search request is 32 bytes");
static_assert(offsetof(SEARCH_REQUEST, adapterIp) == 8, "adapter address at 8");
static_assert(offsetof(SEARCH_REQUEST, marker) == 20, "marker at 20");
static_assert(offsetof(SEARCH_REQUEST, request) == 24, "request value at 24");

// One stored reply: the 144 bytes as received.
struct RSP_SEARCH {
    BYTE bytes[kSearchReplySize];
};
static_assert(sizeof(RSP_SEARCH) == kSearchReplySize, "search reply is 144 bytes");
constexpr size_t kReplyKeyCodeOffset = 0;
constexpr size_t kReplyIpOffset = 16;
constexpr size_t kReplyMacOffset = 28;
constexpr size_t kReplyFlagsOffset = 36;
constexpr BYTE kReplyFlagHttps = 0x10;

// One adapter address (host byte order).
struct NETWORK_INFO {
    DWORD ip;
    DWORD mask;
    DWORD network;
    DWORD broadcast;
    BYTE hardware[8];
};

// Filled by the search calls for their caller; all zero on entry.
struct SEARCH_ERROR {
    DWORD code;      // system or socket error
    DWORD value;     // failing value or step result
    DWORD reserved1;
    DWORD reserved2;
    DWORD step;      // number naming the failing step
};

// Results of the search calls.
constexpr DWORD kSearchOk = 0;
constexpr DWORD kSearchSocketError = 0x10001;
constexpr DWORD kSearchParameterError = 0x30004;
constexpr DWORD kSearchStartError = 0x30007;

// Builds a request for mode 0 or 1; false for any other mode.
bool BuildSearchRequest(DWORD keyCode, DWORD mode, DWORD adapterIp, const BYTE hardware[8], WORD requestValue,
                        SEARCH_REQUEST& out);
// Network and broadcast address of an adapter address.
NETWORK_INFO MakeNetworkInfo(DWORD ip, DWORD mask, const std::vector<BYTE>& hardware);

// A UDP socket with the results the search expects.
class SocketObject {
public:
    enum Result : int { kOk = 0, kError = 1, kTimeout = 2, kSocketError = 3, kNotOpen = 4 };

    SocketObject() = default;
    ~SocketObject() { Close(); }
    SocketObject(const SocketObject&) = delete;
    SocketObject& operator=(const SocketObject&) = delete;

    int Open(SEARCH_ERROR* error);
    void Close();
    bool IsOpen() const { return m_bInitialised; }
    // Checks the destination with the link's guard first (refused: kSocketError).
    int SendTo(bool broadcast, WORD port, DWORD ip, const void* bytes, size_t length, SEARCH_ERROR* error);
    // Receives up to `capacity` bytes; `sourceIp` gets the sender's address.
    int Receive(void* buffer, size_t capacity, size_t& received, DWORD& sourceIp, SEARCH_ERROR* error);
    // Waits for a datagram; under the virtual clock a brief real look, then the time-out
    // passes in virtual time.
    int Wait(int timeoutMs, SEARCH_ERROR* error);
    int Connect(DWORD ip, WORD port, int timeoutMs, SEARCH_ERROR* error);
    int LocalAddress(DWORD& ip, SEARCH_ERROR* error);

private:
    int m_socket = -1;
    bool m_bInitialised = false;
};

}  // namespace lanscan
