// The scanner search by UDP: requests to every adapter's broadcast address (or to one
// address), the first matching reply wins.
#include "Discovery.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "NetworkScanFunc.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/threads.h"

namespace lanscan {
// Socket error code for a datagram larger than the buffer.
constexpr DWORD kErrorMessageTooLarge = 10040;
namespace {

// A finite wait under the virtual clock looks this long in real time before the rest of
// its time-out passes in virtual time, so a reply already on its way still arrives.
constexpr int kVirtualGraceMs = 100;
// Writes the most significant byte first, as the search packets need, whatever the host's byte
// order: 0x12345678 becomes 12 34 56 78. get_be32 is its counterpart for replies.
void put_be32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v >> 24);
    p[1] = static_cast<BYTE>(v >> 16);
    p[2] = static_cast<BYTE>(v >> 8);
    p[3] = static_cast<BYTE>(v);
}

// The step is the number that starts the matching log line, so a caller's error can be traced to
// the place that reported it. A null pointer means the caller doesn't want the details.
void note_error(SEARCH_ERROR* error, DWORD code, DWORD step) {
    if (!error) return;
    error->code = code;
    error->step = step;
}

// Addresses and ports are kept in host order throughout the search and are converted to network
// order only here, so callers must not convert them beforehand.
sockaddr_in make_address(DWORD ip, WORD port) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof(a));
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(ip);
    return a;
}

}  // namespace

// Fills the request in network byte order, with fields not set here left at zero. An unknown mode
// is refused before the output is touched. Six of the eight hardware bytes are sent, the length of
// an Ethernet address, and a request value of 0x1234 goes out as 12 34.
bool BuildSearchRequest(DWORD keyCode, DWORD mode, DWORD adapterIp, const BYTE hardware[8], WORD requestValue,
                        SEARCH_REQUEST& out) {
    if (mode != 0 && mode != 1) return false;
    std::memset(&out, 0, sizeof(out));
    put_be32(out.keyCode, keyCode);
    put_be32(out.mode, mode);
    put_be32(out.adapterIp, adapterIp);
    std::memcpy(out.hardware, hardware, 6);
    out.marker[3] = 0xFF;
    out.request[0] = static_cast<BYTE>(requestValue >> 8);
    out.request[1] = static_cast<BYTE>(requestValue);
    return true;
}

NETWORK_INFO MakeNetworkInfo(DWORD ip, DWORD mask, const std::vector<BYTE>& hardware) {
    NETWORK_INFO n;
    std::memset(&n, 0, sizeof(n));
    n.ip = ip;
    n.mask = mask;
    // With address 0x0A000114 and mask 0xFFFFFF00 the network is 0x0A000100 and the broadcast
    // address 0x0A0001FF. A mask of all ones makes the broadcast address equal to the adapter's
    // own, a case the reply check has to allow for.
    n.network = ip & mask;
    n.broadcast = n.network | ~mask;
    // A hardware address longer than the field is cut off, and a shorter one leaves zeros at the
    // end.
    for (size_t i = 0; i < hardware.size() && i < sizeof(n.hardware); ++i) n.hardware[i] = hardware[i];
    return n;
}

// Closes any earlier socket first, so opening again doesn't leak a descriptor. Unlike the other
// methods it needs an error record and returns kNotOpen without one. The descriptor is marked
// close-on-exec so that programs started by this process don't inherit it.
int SocketObject::Open(SEARCH_ERROR* error) {
    Close();
    if (!error) return kNotOpen;
    m_socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0) {
        error->code = static_cast<DWORD>(errno);
        return kSocketError;
    }
    m_bInitialised = true;
    return kOk;
}

// Can be called repeatedly: the descriptor is set to -1 after closing, so a later call can't close
// a number the system has since given to something else.
void SocketObject::Close() {
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
    m_bInitialised = false;
}

int SocketObject::SendTo(bool broadcast, WORD port, DWORD ip, const void* bytes, size_t length, SEARCH_ERROR* error) {
    if (!m_bInitialised) return kNotOpen;
    // The destination is checked before anything reaches the network; a refused one is reported as
    // EACCES, like a send the system itself denies.
    if (!hook_destination_allowed(ip)) {
        if (error) error->code = static_cast<DWORD>(EACCES);
        return kSocketError;
    }
    // The system refuses to send to a broadcast address unless the socket has this option. Once
    // set it stays on for the life of the socket.
    if (broadcast) {
        int on = 1;
        if (::setsockopt(m_socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) != 0) {
            if (error) error->code = static_cast<DWORD>(errno);
            return kSocketError;
        }
    }
    sockaddr_in to = make_address(ip, port);
    if (::sendto(m_socket, bytes, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) < 0) {
        if (error) error->code = static_cast<DWORD>(errno);
        return kSocketError;
    }
    return kOk;
}

// Takes one datagram without blocking, so it is meant to follow a successful Wait. Even then it
// can fail, since the system may drop a datagram after reporting it, and that comes back as an
// error instead of a hang.
int SocketObject::Receive(void* buffer, size_t capacity, size_t& received, DWORD& sourceIp, SEARCH_ERROR* error) {
    received = 0;
    sourceIp = 0;
    if (!m_bInitialised) return kNotOpen;
    sockaddr_in from;
    socklen_t len = sizeof(from);
    // MSG_TRUNC reports the datagram's real length, so an oversized one is told apart.
    ssize_t n = ::recvfrom(m_socket, buffer, capacity, MSG_TRUNC | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from),
                           &len);
    if (n < 0) {
        if (error) error->code = static_cast<DWORD>(errno);
        return kSocketError;
    }
    sourceIp = ntohl(from.sin_addr.s_addr);
    // The buffer holds the first part of the datagram and the sender is already filled in, but the
    // result is an error. The separate code lets the search skip such datagrams without logging a
    // receive failure.
    if (static_cast<size_t>(n) > capacity) {
        received = capacity;
        if (error) error->code = kErrorMessageTooLarge;
        return kSocketError;
    }
    received = static_cast<size_t>(n);
    return kOk;
}

// Zero or a negative time-out waits without limit. Readiness includes a pending socket error, so
// kOk promises only that Receive has something to report.
int SocketObject::Wait(int timeoutMs, SEARCH_ERROR* error) {
    if (!m_bInitialised) return kNotOpen;
    pollfd p{m_socket, POLLIN, 0};
    int realTimeout = timeoutMs <= 0 ? -1 : timeoutMs;
    const bool virtualClock = plat::clock_is_virtual() && timeoutMs > 0;
    if (virtualClock && realTimeout > kVirtualGraceMs) realTimeout = kVirtualGraceMs;
    int r;
    // A signal restarts the wait with the full time-out, so interruptions can make the call last
    // longer than asked.
    do {
        r = ::poll(&p, 1, realTimeout);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        if (error) error->code = static_cast<DWORD>(errno);
        return kSocketError;
    }
    if (r == 0) {
        // Only a wait that ran out moves the virtual clock, and by the whole time-out: a wait of
        // 300 ms polls for 100 ms of real time and then advances the clock by 300. If a datagram
        // arrives, the clock is left alone.
        if (virtualClock) plat::clock_advance(static_cast<ULONGLONG>(timeoutMs));
        return kTimeout;
    }
    return kOk;
}

int SocketObject::Connect(DWORD ip, WORD port, int timeoutMs, SEARCH_ERROR* error) {
    if (!m_bInitialised) return kNotOpen;
    if (!hook_destination_allowed(ip)) {
        if (error) error->code = static_cast<DWORD>(EACCES);
        return kError;
    }
    // The socket is made non-blocking so that the poll below, not the system, limits how long the
    // connect may take. The old flags are put back on every path after this one, because later
    // calls expect the mode they had.
    int flags = ::fcntl(m_socket, F_GETFL, 0);
    ::fcntl(m_socket, F_SETFL, flags | O_NONBLOCK);
    sockaddr_in to = make_address(ip, port);
    int r = ::connect(m_socket, reinterpret_cast<sockaddr*>(&to), sizeof(to));
    int result = kOk;
    if (r != 0) {
        if (errno != EINPROGRESS) {
            if (error) error->code = static_cast<DWORD>(errno);
            result = kError;
        } else {
            pollfd p{m_socket, POLLOUT, 0};
            int w = ::poll(&p, 1, timeoutMs);
            if (w == 0) {
                result = kTimeout;
            } else {
                // Becoming writable means only that the attempt has finished. Whether it succeeded
                // has to be read from SO_ERROR.
                int soError = 0;
                socklen_t len = sizeof(soError);
                ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &soError, &len);
                if (w < 0 || soError != 0) {
                    if (error) error->code = static_cast<DWORD>(w < 0 ? errno : soError);
                    result = kError;
                }
            }
        }
    }
    ::fcntl(m_socket, F_SETFL, flags);
    return result;
}

// After a connect this is the address the system chose for the route to the peer, which is how
// _GetConnectHostNetwork learns which adapter leads to the scanner. Before one it is normally the
// wildcard address 0.
int SocketObject::LocalAddress(DWORD& ip, SEARCH_ERROR* error) {
    ip = 0;
    if (!m_bInitialised) return kNotOpen;
    sockaddr_in a;
    socklen_t len = sizeof(a);
    if (::getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (error) error->code = static_cast<DWORD>(errno);
        return kSocketError;
    }
    ip = ntohl(a.sin_addr.s_addr);
    return kOk;
}

// The casts keep a first byte of 0x80 or more from shifting into the sign bit of an int.
DWORD get_be32(const BYTE* p) { return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3]; }

}  // namespace lanscan

using namespace lanscan;

// Checks its parameters, then starts a worker and returns without waiting; kSearchOk means only
// that the search is running. The outcome comes from WaitForSearch, which must follow each
// successful start. A call refused for its parameters leaves the search state as it was.
DWORD CNetworkScanFunc::SearchScanner(DWORD mode, const char* address, DWORD interval, DWORD count, DWORD timeOut,
                                      SEARCH_ERROR* error) {
    static const char* fn = "SearchScanner";
    try {
        if (!error) {
            m_log.Discovery(kLogError, "%05d:%s:Parameter error.\n", 1, fn);
            return kSearchParameterError;
        }
        DWORD target = kSearchBroadcastAddress;
        if (mode == 1) {
            uint32_t ip = 0;
            if (!address || !parse_ipv4(address, ip)) {
                m_log.Discovery(kLogError, "%05d:%s:Parameter error.(%s)\n", 2, fn, address ? address : "");
                note_error(error, 0, 2);
                return kSearchParameterError;
            }
            target = ip;
        } else if (mode != 0) {
            m_log.Discovery(kLogError, "%05d:%s:Parameter error.\n", 3, fn);
            note_error(error, 0, 3);
            return kSearchParameterError;
        }
        if (interval < 1 || interval > 10000 || count < 1 || count > 20 || timeOut < 1 || timeOut > 300) {
            m_log.Discovery(kLogError, "%05d:%s:Parameter error.\n", 4, fn);
            note_error(error, 0, 4);
            return kSearchParameterError;
        }
        // One search at a time: the worker owns the socket and the reply table.
        if (m_hSearchThread) {
            // The thread handle stays set until WaitForSearch closes it, so a new search is
            // refused even after the worker has finished if nobody has collected its result.
            m_log.Discovery(kLogError, "%05d:%s:Failed to AfxBeginThread(%d).\n", 7, fn, 0);
            note_error(error, 0, 7);
            return kSearchStartError;
        }
        // The worker reads these members without a lock, so they must be complete before the
        // thread is created.
        m_dwSearchMode = mode;
        m_dwSearchTarget = target;
        m_dwSearchInterval = interval;

        char name[64];
        std::snprintf(name, sizeof(name), "SearchScanner_%u", static_cast<unsigned>(GetCurrentProcessId()));
        if (m_hSearchEndEvent) CloseHandle(m_hSearchEndEvent);
        m_hSearchEndEvent = CreateEventA(nullptr, TRUE, FALSE, name);
        // The event has a name, and creating one that already exists returns the existing object
        // with its state unchanged, ignoring the initial state given. The reset keeps an old
        // signal from ending the wait early. It is a manual-reset event, so it stays signalled
        // once the worker has set it.
        if (m_hSearchEndEvent) ResetEvent(m_hSearchEndEvent);
        // Both flags are set before the thread starts; set afterwards, they could overwrite what a
        // quick worker has already written.
        m_bFound = false;
        m_bSearching = true;
        m_hSearchThread = m_hSearchEndEvent
                              ? CreateThread(nullptr, 0, &CNetworkScanFunc::SearchThreadProc, this, 0, nullptr)
                              : nullptr;
        if (!m_hSearchThread) {
            // Read first, because the calls that follow could replace the last error value.
            DWORD e = GetLastError();
            m_bSearching = false;
            m_log.Discovery(kLogError, "%05d:%s:Failed to AfxBeginThread(%d).\n", 5, fn, static_cast<int>(e));
            note_error(error, e, 5);
            if (m_hSearchEndEvent) CloseHandle(m_hSearchEndEvent);
            m_hSearchEndEvent = nullptr;
            return kSearchStartError;
        }
        return kSearchOk;
    } catch (...) {
        m_log.Discovery(kLogError, "%05d:%s:Caught exception.\n", 6, fn);
        return kSearchStartError;
    }
}

DWORD WINAPI CNetworkScanFunc::SearchThreadProc(LPVOID self) {
    // The worker uses the object directly, so the object must live until WaitForSearch has seen
    // the thread end.
    static_cast<CNetworkScanFunc*>(self)->_DoSearchScanner();
    return 0;
}

// Each pass sends one request per adapter, pauses, and then reads at most one datagram; the first
// reply that passes the checks ends the search. A failed send, wait or receive costs only that
// pass. The result is left in m_replies and m_bFound.
void CNetworkScanFunc::_DoSearchScanner() {
    static const char* fn = "_DoSearchScanner";
    SEARCH_ERROR error;
    std::memset(&error, 0, sizeof(error));
    try {
        m_replies.clear();
        std::vector<NETWORK_INFO> list;
        // Stays 0 when no usable adapter was found, so the loop is skipped and the end is still
        // signalled. A broadcast search makes up to 3 passes and a search for one address up to
        // 20.
        int passes = 0;
        bool broadcast = m_dwSearchTarget == kSearchBroadcastAddress;
        if (broadcast) {
            m_log.Discovery(kLogInfo, "%05d:%s:Specified broadcast.\n", 1, fn);
            if (_GetHostNetworkList(list, &error)) passes = 3;
        } else {
            m_log.Discovery(kLogInfo, "%05d:%s:Specified unicast.\n", 2, fn);
            NETWORK_INFO adapter;
            if (_GetConnectHostNetwork(m_dwSearchMode, m_socket, m_dwSearchTarget, m_wSearchPort, adapter, &error) ==
                kSearchOk) {
                list.push_back(adapter);
                passes = 20;
            }
        }
        m_searchAdapters = list;
        for (int pass = 0; pass < passes && !m_bFound; ++pass) {
            for (const NETWORK_INFO& adapter : list) {
                SEARCH_REQUEST request;
                if (!BuildSearchRequest(m_dwKeyCode, 0, adapter.ip, adapter.hardware, m_wRequestValue, request)) {
                    m_log.Discovery(kLogError, "%05d:%s:Specified invalid mode(%08x).\n", 3, "_CreateUDPData", 0u);
                    continue;
                }
                DWORD destination = broadcast ? adapter.broadcast : m_dwSearchTarget;
                _SendToUDPPacket(m_socket, broadcast, destination, m_wSearchPort, request);
            }
            // The pause gives the scanner time to answer before the wait begins. With the interval
            // of 100 ms that Rediscover uses, a pass without an answer takes about 400 ms, and
            // three take about 1.2 seconds.
            Sleep(m_dwSearchInterval);
            int w = m_socket.Wait(300, &error);
            if (w == SocketObject::kTimeout) continue;
            if (w != SocketObject::kOk) {
                m_log.Discovery(kLogError, "%05d:%s:Failed to Select(%08x %d).\n", 4, fn,
                                static_cast<unsigned>(w), static_cast<int>(error.code));
                continue;
            }
            RSP_SEARCH reply;
            // Zeroed on each pass, because the key code is read before the length is checked and a
            // short datagram must not leave bytes of an earlier one in view.
            std::memset(&reply, 0, sizeof(reply));
            size_t got = 0;
            DWORD source = 0;
            int r = m_socket.Receive(reply.bytes, sizeof(reply.bytes), got, source, &error);
            if (r != SocketObject::kOk) {
                if (error.code != kErrorMessageTooLarge)
                    m_log.Discovery(kLogError, "%05d:%s:Failed to RecvFrom(%08x %d).\n", 5, fn,
                                    static_cast<unsigned>(r), static_cast<int>(error.code));
                continue;
            }
            DWORD key = get_be32(reply.bytes + kReplyKeyCodeOffset);
            if (got < 4 || key != m_dwKeyCode) {
                m_log.Discovery(kLogError, "%05d:%s:Received invalid data(keycode=%08x).\n", 6, fn,
                                static_cast<unsigned>(key));
                continue;
            }
            m_log.Discovery(kLogInfo, "%05d:%s:Received response packet(search).\n", 7, fn);
            DWORD announced = get_be32(reply.bytes + kReplyIpOffset);
            m_log.Discovery(kLogInfo, "%05d:%s:  -Scanner IP:%08x\n", 8, fn, static_cast<unsigned>(announced));
            // Only a reply that comes from the address it announces, and that is a unicast
            // address at all, may move the link.
            bool badAddress = got < kSearchReplySize || announced == 0 || announced == 0xFFFFFFFFu ||
                              (announced >> 28) == 0xE || announced != source;
            // A directed broadcast address looks like a normal host address, so it can be
            // recognised only from the adapter's mask. Adapters whose broadcast address equals
            // their own are left out, since with a mask of all ones that address is a real host.
            for (const NETWORK_INFO& adapter : list)
                if (announced == adapter.broadcast && adapter.broadcast != adapter.ip) badAddress = true;
            if (badAddress) {
                m_log.Discovery(kLogError, "%05d:%s:Ignored response (scanner IP:%08x from %08x, %d bytes).\n", 9,
                                fn, static_cast<unsigned>(announced), static_cast<unsigned>(source),
                                static_cast<int>(got));
                continue;
            }
            // A reply that _ConvertMACaddr turns down doesn't count as found, and the remaining
            // passes go on.
            if (_ConvertMACaddr(reply)) {
                m_replies.push_back(reply);
                m_bFound = true;
            }
        }
    } catch (...) {
        m_log.Discovery(kLogError, "%05d:%s:Caught exception.\n", 10, fn);
    }
    // This part follows the try block, so it also runs after an exception; otherwise WaitForSearch
    // would wait on the event for ever. The event is set last, when the socket is closed and the
    // flags are final.
    m_socket.Close();
    m_bSearching = false;
    if (m_hSearchEndEvent) SetEvent(m_hSearchEndEvent);
}

DWORD CNetworkScanFunc::_SendToUDPPacket(SocketObject& socket, bool broadcast, DWORD ip, WORD port,
                                         const SEARCH_REQUEST& request) {
    static const char* fn = "_SendToUDPPacket";
    SEARCH_ERROR error;
    std::memset(&error, 0, sizeof(error));
    // The socket is opened on the first send and then kept, so later passes use the same local
    // port and an answer to an earlier request can still be received.
    if (!socket.IsOpen()) {
        int r = socket.Open(&error);
        if (r != SocketObject::kOk) {
            m_log.Discovery(kLogError, "%05d:%s:Failed to CreateUDP(%08x %d).\n", 1, fn, static_cast<unsigned>(r),
                            static_cast<int>(error.code));
            return kSearchSocketError;
        }
    }
    int r = socket.SendTo(broadcast, port, ip, &request, sizeof(request), &error);
    if (r != SocketObject::kOk) {
        m_log.Discovery(kLogError, "%05d:%s:Failed to SendTo(%08x %d).\n", 2, fn, static_cast<unsigned>(r),
                        static_cast<int>(error.code));
        return kSearchSocketError;
    }
    return kSearchOk;
}

// Makes one entry per IPv4 address, not per adapter: a card with two addresses gives two requests,
// each with its own broadcast address. Other adapter types, adapters without a hardware address
// and addresses that don't parse are passed over. An empty result counts as failure.
BOOL CNetworkScanFunc::_GetHostNetworkList(std::vector<NETWORK_INFO>& list, SEARCH_ERROR* error) {
    static const char* fn = "_GetHostNetworkList";
    list.clear();
    std::vector<AdapterEntry> adapters;
    if (!hook_adapters(adapters)) {
        m_log.Discovery(kLogError, "%05d:%s:Failed to GetAdaptersInfo(%d).\n", 1, fn, 0);
        note_error(error, 0, 1);
        return FALSE;
    }
    for (const AdapterEntry& adapter : adapters) {
        if (adapter.type != kAdapterTypeEthernet && adapter.type != kAdapterTypeIeee80211) continue;
        if (adapter.hardware.empty()) continue;
        for (const AdapterAddress& address : adapter.addresses) {
            uint32_t ip = 0, mask = 0;
            if (!parse_ipv4(address.ip, ip) || !parse_ipv4(address.mask, mask)) continue;
            list.push_back(MakeNetworkInfo(ip, mask, adapter.hardware));
        }
    }
    if (list.empty()) {
        m_log.Discovery(kLogError, "%05d:%s:Failed to get network information.\n", 2, fn);
        note_error(error, 0, 2);
        return FALSE;
    }
    return TRUE;
}

// Finds the adapter that leads to the given address by connecting a UDP socket to it, reading the
// local address the system picked and looking that up in the adapter list. The adapter is written
// only when kSearchOk is returned.
DWORD CNetworkScanFunc::_GetConnectHostNetwork(DWORD mode, SocketObject& socket, DWORD ip, WORD port,
                                               NETWORK_INFO& adapter, SEARCH_ERROR* error) {
    static const char* fn = "_GetConnectHostNetwork";
    m_log.Discovery(kLogInfo, "%05d:%s:Specified Mode.(%d)\n", 1, fn, static_cast<int>(mode));
    m_log.Discovery(kLogInfo, "%05d:%s:Specified IP Address.(%08x)\n", 2, fn, static_cast<unsigned>(ip));
    m_log.Discovery(kLogInfo, "%05d:%s:Specified IP Address.(%s)\n", 3, fn, format_ipv4(ip).c_str());
    bool connected = false;
    // Up to four attempts, each on a fresh socket and each failure followed by a pause of one
    // second. A socket that can't be created at all isn't retried.
    for (int attempt = 0; attempt < 4 && !connected; ++attempt) {
        int r = socket.Open(error);
        if (r != SocketObject::kOk) {
            m_log.Discovery(kLogError, "%05d:%s:Failed to create socket(%08x %d).\n", 4, fn, static_cast<unsigned>(r),
                            static_cast<int>(error ? error->code : 0));
            return kSearchSocketError;
        }
        // A connected UDP socket sends nothing: the connect only fixes the route.
        r = socket.Connect(ip, port, 2000, error);
        if (r == SocketObject::kOk) {
            connected = true;
            break;
        }
        m_log.Discovery(kLogError, "%05d:%s:Failed to Connect(%08x %d %08x).\n", 5, fn, static_cast<unsigned>(r),
                        static_cast<int>(error ? error->code : 0), static_cast<unsigned>(ip));
        socket.Close();
        Sleep(1000);
    }
    if (!connected) {
        m_log.Discovery(kLogError, "%05d:%s:Connect retry over.\n", 6, fn);
        note_error(error, error ? error->code : 0, 6);
        return kSearchStartError;
    }
    DWORD local = 0;
    if (socket.LocalAddress(local, error) != SocketObject::kOk) {
        m_log.Discovery(kLogError, "%05d:%s:Failed to GetHostAddr(%08x %d).\n", 7, fn, 3u,
                        static_cast<int>(error ? error->code : 0));
        socket.Close();
        return kSearchSocketError;
    }
    m_log.Discovery(kLogInfo, "%05d:%s:My IP Address.(%08x)\n", 8, fn, static_cast<unsigned>(local));
    m_log.Discovery(kLogInfo, "%05d:%s:My IP Address.(%s)\n", 9, fn, format_ipv4(local).c_str());
    std::vector<NETWORK_INFO> list;
    _GetHostNetworkList(list, error);
    m_log.Discovery(kLogInfo, "%05d:%s:  -Network Count=%d.\n", 10, fn, static_cast<int>(list.size()));
    // The connected socket must not be reused for the search, since it would accept datagrams from
    // its peer only. Closing it makes _SendToUDPPacket open a plain one.
    socket.Close();
    for (size_t i = 0; i < list.size(); ++i) {
        m_log.Discovery(kLogInfo, "%05d:%s:Search IP Address.(%d:%08x)\n", 11, fn, static_cast<int>(i),
                        static_cast<unsigned>(list[i].ip));
        m_log.Discovery(kLogInfo, "%05d:%s:Search IP Address.(%d:%s)\n", 12, fn, static_cast<int>(i),
                        format_ipv4(list[i].ip).c_str());
        if (list[i].ip == local) {
            m_log.Discovery(kLogInfo, "%05d:%s:Find IP Address.\n", 13, fn);
            adapter = list[i];
            return kSearchOk;
        }
    }
    m_log.Discovery(kLogError, "%05d:%s:Failed to get network information.\n", 14, fn);
    m_log.Discovery(kLogError, "%05d:%s:set dummy IP Address.\n", 15, fn);
    // If no entry has the local address, the first one with a usable address stands in. The
    // request then carries that adapter's address, while the packet itself is still sent to the
    // target.
    for (const NETWORK_INFO& n : list)
        if (n.ip != 0 && n.ip != 0xFFFFFFFFu) {
            adapter = n;
            return kSearchOk;
        }
    note_error(error, 0, 15);
    return kSearchStartError;
}

// Searches by broadcast and waits for the result, so the caller is blocked for the whole search.
// OpenSession comes here after both schemes have failed. Port, request value and key code are set
// first because the worker takes them from the members.
BOOL CNetworkScanFunc::Rediscover() {
    m_wSearchPort = kSearchPort;
    m_wRequestValue = kSearchRequestValue;
    m_dwModeWord = 0;
    m_dwKeyCode = kSearchKeyCode;
    SEARCH_ERROR error;
    std::memset(&error, 0, sizeof(error));
    if (SearchScanner(0, nullptr, 100, 3, 5, &error) != kSearchOk) return FALSE;
    return WaitForSearch();
}

// Waits for the worker, releases both handles and so makes the next SearchScanner possible.
// Waiting for the event alone isn't enough: the thread sets it through the handle that is closed
// here, so the thread must have ended first.
BOOL CNetworkScanFunc::WaitForSearch() {
    if (m_hSearchThread) {
        if (m_hSearchEndEvent) WaitForSingleObject(m_hSearchEndEvent, INFINITE);
        WaitForSingleObject(m_hSearchThread, INFINITE);
        CloseHandle(m_hSearchThread);
        m_hSearchThread = nullptr;
    }
    if (m_hSearchEndEvent) CloseHandle(m_hSearchEndEvent);
    m_hSearchEndEvent = nullptr;
    // Read after the thread has ended, so the value can no longer change. When the search could
    // not be started it is false.
    return m_bFound ? TRUE : FALSE;
}
