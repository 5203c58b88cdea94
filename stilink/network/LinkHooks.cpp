/*
 * Answers the link's questions to the machine through a process-wide table of replaceable
 * functions. The table gets system-backed defaults on first use and again on a reset; an
 * environment variable swaps two of them for loopback-only versions. The hook_ wrappers for
 * functions share one template, which copies the wanted function under the lock and runs the copy
 * after releasing it. The IPv4 text helpers work in host byte order, the order the destination
 * guard expects.
 */
#include "LinkHooks.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

#include "win32/clock.h"
#include "win32/module.h"

namespace lanscan {
namespace {

std::mutex g_hooksLock;

// Converts to the C library's ranges: years count from 1900 and months from 0, so 2024 and month 3
// become 124 and 2. The cleared tm_yday stays 0, and tm_isdst is left undecided (-1).
bool system_local_time(std::tm& out) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    std::memset(&out, 0, sizeof(out));
    out.tm_year = st.wYear - 1900;
    out.tm_mon = st.wMonth - 1;
    out.tm_mday = st.wDay;
    out.tm_hour = st.wHour;
    out.tm_min = st.wMinute;
    out.tm_sec = st.wSecond;
    out.tm_wday = st.wDayOfWeek;
    out.tm_isdst = -1;
    return st.wYear >= 1900;
}

// The zone in force, from the C library: reported as one bias without periods.
DWORD system_time_zone(TimeZoneInfo& out) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    if (!localtime_r(&now, &tm)) return kTimeZoneInvalid;
    // tm_gmtoff counts seconds east of UTC, while Bias is what local time needs to reach UTC,
    // hence the minus: at UTC+9, 32400 gives -540. Daylight saving is already inside tm_gmtoff, so
    // the two other biases must stay 0 or it would count twice.
    out.Bias = static_cast<LONG>(-tm.tm_gmtoff / 60);
    out.StandardBias = 0;
    out.DaylightBias = 0;
    return kTimeZoneUnknown;
}

// The locale identifier of the user's language setting; en-US when it names none known.
LCID system_user_lcid() {
    const char* vars[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    std::string name;
    for (const char* v : vars) {
        const char* s = std::getenv(v);
        if (s && *s) {
            name = s;
            break;
        }
    }
    // Drops encoding and modifier: "de_DE.UTF-8" becomes "de_DE". With neither present the search
    // gives npos and the whole name stays; "C" or an empty name then misses the table.
    name = name.substr(0, name.find_first_of(".@"));
    static const std::map<std::string, LCID> known = {
        {"ja_JP", 0x0411}, {"ja", 0x0411},    {"en_US", 0x0409}, {"en_GB", 0x0809}, {"de_DE", 0x0407},
        {"fr_FR", 0x040C}, {"it_IT", 0x0410}, {"es_ES", 0x0C0A}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404},
        {"ko_KR", 0x0412}, {"nl_NL", 0x0413}, {"pt_BR", 0x0416}, {"ru_RU", 0x0419},
    };
    auto it = known.find(name);
    return it == known.end() ? 0x0409 : it->second;
}

// Interface types as the adapter list names them: wireless interfaces have a radio
// ("phy80211") in sysfs, other Ethernet-framed ones are Ethernet.
DWORD interface_type(const std::string& name, unsigned flags) {
    if (flags & IFF_LOOPBACK) return kAdapterTypeLoopback;
    std::ifstream typeFile("/sys/class/net/" + name + "/type");
    // Stays 0 when the file cannot be read, so such an interface is reported as type 1.
    int arp = 0;
    typeFile >> arp;
    if (arp != 1) return 1;  // not Ethernet framing: "other"
    std::ifstream wireless("/sys/class/net/" + name + "/phy80211/name");
    return wireless.good() ? kAdapterTypeIeee80211 : kAdapterTypeEthernet;
}

bool system_adapters(std::vector<AdapterEntry>& out) {
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    // getifaddrs gives one entry per address, so an interface with two IPv4 addresses comes up
    // twice; the map joins both into one adapter and orders the output by name.
    std::map<std::string, AdapterEntry> byName;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_netmask) continue;
        AdapterEntry& e = byName[a->ifa_name];
        e.type = interface_type(a->ifa_name, a->ifa_flags);
        AdapterAddress addr;
        addr.ip = format_ipv4(ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr));
        addr.mask = format_ipv4(ntohl(reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr));
        e.addresses.push_back(addr);
        if (e.hardware.empty()) {
            std::ifstream mac(std::string("/sys/class/net/") + a->ifa_name + "/address");
            std::string text;
            mac >> text;
            unsigned b[6];
            if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]) == 6) {
                // An all-zero address, as loopback has, counts as no hardware address and leaves
                // the vector empty.
                bool allZero = true;
                for (unsigned v : b) allZero = allZero && v == 0;
                if (!allZero)
                    for (unsigned v : b) e.hardware.push_back(static_cast<BYTE>(v));
            }
        }
    }
    freeifaddrs(list);
    for (auto& kv : byName) out.push_back(kv.second);
    return true;
}

std::string system_host_program_path() {
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut; an empty string is returned rather than a
    // shortened path.
    return std::string(path, n < MAX_PATH ? n : 0);
}

bool loopback_only() {
    const char* v = std::getenv(kLoopbackNetworkVariable);
    return v && *v;
}

LinkHooks make_defaults() {
    LinkHooks h;
    h.host_program_path = system_host_program_path;
    h.local_time = system_local_time;
    h.time_zone = system_time_zone;
    h.user_default_lcid = system_user_lcid;
    // No window system here: the launcher has no window to be found by.
    h.find_launcher_window = [] { return DWORD(0); };
    h.adapters = system_adapters;
    h.destination_guard = [](uint32_t) { return true; };
    if (loopback_only()) {
        h.adapters = [](std::vector<AdapterEntry>& out) {
            out.clear();
            return true;
        };
        h.destination_guard = [](uint32_t ip) { return (ip >> 24) == 127; };
    }
    return h;
}

LinkHooks& hooks_storage() {
    static LinkHooks h = make_defaults();
    return h;
}

template <class R, class F, class... A>
R call_hook(F LinkHooks::*member, R fallback, A&&... args) {
    F fn;
    {
        // Held only for the copy: the mutex is not recursive, so a hook that calls another hook_
        // wrapper would deadlock if it ran under the lock.
        std::lock_guard<std::mutex> lock(g_hooksLock);
        fn = hooks_storage().*member;
    }
    // Calling an empty std::function throws, so a hook set to null yields the fallback; for the
    // destination guard that is false, a refusal.
    if (!fn) return fallback;
    return fn(std::forward<A>(args)...);
}

}  // namespace

LinkHooks& link_hooks() { return hooks_storage(); }

void reset_link_hooks() {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    hooks_storage() = make_defaults();
}

bool hook_local_time(std::tm& out) { return call_hook(&LinkHooks::local_time, false, out); }
DWORD hook_time_zone(TimeZoneInfo& out) { return call_hook(&LinkHooks::time_zone, DWORD(kTimeZoneInvalid), out); }
LCID hook_user_default_lcid() { return call_hook(&LinkHooks::user_default_lcid, LCID(0x0409)); }
DWORD hook_find_launcher_window() { return call_hook(&LinkHooks::find_launcher_window, DWORD(0)); }
bool hook_adapters(std::vector<AdapterEntry>& out) { return call_hook(&LinkHooks::adapters, false, out); }
bool hook_destination_allowed(uint32_t ip) { return call_hook(&LinkHooks::destination_guard, false, ip); }
std::string hook_trust_anchors_file() {
    std::lock_guard<std::mutex> lock(g_hooksLock);
    return hooks_storage().trust_anchors_file;
}

std::string hook_host_program_path() { return call_hook(&LinkHooks::host_program_path, std::string()); }

bool parse_ipv4(const std::string& text, uint32_t& out) {
    uint32_t value = 0;
    int parts = 0;
    size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        uint32_t part = 0;
        int digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            part = part * 10 + static_cast<uint32_t>(text[i] - '0');
            // At most three digits and 255: "256" and "0001" fail, while "010" is read as decimal
            // 10.
            if (++digits > 3 || part > 255) return false;
            ++i;
        }
        value = (value << 8) | part;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    // Trailing text makes the whole parse fail; out is written on success only.
    if (i != text.size()) return false;
    out = value;
    return true;
}

std::string format_ipv4(uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%u.%u.%u.%u", (v >> 24) & 0xFF, (v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
    return buf;
}

}  // namespace lanscan
