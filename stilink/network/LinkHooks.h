// What the network link asks of the machine beyond the platform library: the local time and
// time zone, the user's locale, the launcher's window, the network adapters, and a guard
// that sees every destination before a datagram is sent or a connection opened. Each has a
// default that asks the system; tests replace them (loopback adapters only, a guard that
// refuses anything outside 127.0.0.0/8).
#pragma once

#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "win32/types.h"

namespace lanscan {

// Time-zone information as the system reports it. Bias values in minutes, to be added to
// local time to obtain UTC.
enum TimeZoneId : DWORD {
    kTimeZoneUnknown = 0,   // no standard or daylight period
    kTimeZoneStandard = 1,  // standard time in force
    kTimeZoneDaylight = 2,  // daylight time in force
    kTimeZoneInvalid = 0xFFFFFFFFu,
};
struct TimeZoneInfo {
    LONG Bias = 0;
    LONG StandardBias = 0;
    LONG DaylightBias = 0;
};

// One address of an adapter, as the adapter list gives it (dotted texts).
struct AdapterAddress {
    std::string ip;
    std::string mask;
};

// Adapter types of the adapter list.
constexpr DWORD kAdapterTypeEthernet = 6;
constexpr DWORD kAdapterTypeIeee80211 = 71;
constexpr DWORD kAdapterTypeLoopback = 24;

struct AdapterEntry {
    DWORD type = 0;
    std::vector<AdapterAddress> addresses;
    std::vector<BYTE> hardware;  // up to 8 bytes; empty when the adapter has none
};

struct LinkHooks {
    // Local wall time; false when it cannot be converted.
    std::function<bool(std::tm&)> local_time;
    // Fills the zone record and returns its TimeZoneId.
    std::function<DWORD(TimeZoneInfo&)> time_zone;
    // The user's default locale identifier.
    std::function<LCID()> user_default_lcid;
    // Process id of the top-level window with the launcher's title, 0 when there is none.
    std::function<DWORD()> find_launcher_window;
    // The adapter list; false when the system cannot give one.
    std::function<bool(std::vector<AdapterEntry>&)> adapters;
    // Called with every IPv4 destination (host byte order) before a datagram is sent or a
    // connection is opened; false refuses it. Host names that are not IPv4 texts come as 0.
    std::function<bool(uint32_t)> destination_guard;
    // The host program's full path (GetModuleFileName of the program).
    std::function<std::string()> host_program_path;
    // A file of trusted certificates that replaces the system's trust store (empty: system).
    std::string trust_anchors_file;
};

// The hooks in force (process-wide).
LinkHooks& link_hooks();
// Puts every hook back to the system default.
void reset_link_hooks();

// Convenience wrappers used by the link.
bool hook_local_time(std::tm& out);
DWORD hook_time_zone(TimeZoneInfo& out);
LCID hook_user_default_lcid();
DWORD hook_find_launcher_window();
bool hook_adapters(std::vector<AdapterEntry>& out);
bool hook_destination_allowed(uint32_t ipv4HostOrder);
std::string hook_trust_anchors_file();
std::string hook_host_program_path();

// When the environment names SCANSUITE_LOOPBACK_NETWORK (any non-empty value), the system
// defaults keep the link on loopback: the adapter list is empty, so a scanner search sends
// nothing, and every destination outside 127.0.0.0/8 is refused. A process that loads the
// link as a module (tests, the demo) has no other way to reach its hooks.
constexpr const char* kLoopbackNetworkVariable = "SCANSUITE_LOOPBACK_NETWORK";

// Parses a dotted IPv4 text (four decimal parts); false otherwise. Host byte order.
bool parse_ipv4(const std::string& text, uint32_t& out);
std::string format_ipv4(uint32_t hostOrder);

}  // namespace lanscan
