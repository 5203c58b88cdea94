// Shared pieces of the network link's tests: a fresh root, the virtual clock, fixed time,
// zone and locale, a guard that fails the test for any destination outside 127.0.0.0/8,
// and helpers for the settings files and the loopback scanner.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "LoopbackScanner.h"
#include "NetworkScanFunc.h"
#include "test_root.h"
#include "win32/clock.h"
#include "win32/paths.h"
#include "win32/profile.h"
#include "win32/strings.h"

namespace linktest {

// Gives the network link's tests a repeatable environment and the inputs they need. The fixture
// replaces the link's hooks and clears its process-wide session state before each test, then puts
// the hooks and clock back afterwards. Its helpers write and read settings through the profile
// calls, using Windows paths that are mapped to the test root for direct file access. The reply
// builders supply JSON bodies for session requests.
inline std::string common_folder() { return "C:\\ProgramData"; }
inline std::string info_file() { return common_folder() + "\\Melkora\\Quillmoor\\nwscinfo.ini"; }
inline std::string settings_file() { return common_folder() + "\\Omnix\\LANSCANLINK.ini"; }

class LinkTest : public testsupport::RootedTest {
protected:
    // The base set-up runs first, and the hooks are reset before the five replacements below are
    // laid over them. InitLinkProcessState follows, so whatever it asks of the hooks gets the
    // test's answers.
    void SetUp() override {
        RootedTest::SetUp();
        plat::clock_set_virtual(true);
        lanscan::reset_link_hooks();
        lanscan::LinkHooks& h = lanscan::link_hooks();
        h.destination_guard = [](uint32_t ip) {
            bool loopback = (ip >> 24) == 127;
            if (!loopback) ADD_FAILURE() << "destination outside 127.0.0.0/8: " << lanscan::format_ipv4(ip);
            return loopback;
        };
        // Reports success with an empty list, so the host's own network adapters don't influence a
        // test.
        h.adapters = [](std::vector<lanscan::AdapterEntry>& out) {
            out.clear();
            return true;
        };
        h.local_time = [](std::tm& t) {
            t = std::tm{};
            // tm counts years from 1900 and months from 0, so the year is stored as 124 and month
            // 2 is March. Weekday and day of the year stay zero.
            t.tm_year = 2024 - 1900;
            t.tm_mon = 2;
            t.tm_mday = 5;
            t.tm_hour = 14;
            t.tm_min = 7;
            t.tm_sec = 9;
            return true;
        };
        h.time_zone = [](lanscan::TimeZoneInfo& z) {
            // Minutes to add to local time to get UTC, so -330 means five and a half hours ahead
            // of UTC.
            z.Bias = -330;
            z.StandardBias = 0;
            z.DaylightBias = 0;
            return DWORD(lanscan::kTimeZoneStandard);
        };
        h.user_default_lcid = [] { return LCID(0x411); };
        lanscan::InitLinkProcessState();
        // These globals outlive a fixture object, so a session left open by one test would
        // otherwise be seen by the next.
        g_szSessionId.clear();
        g_bSessionOpen = g_bConnectionError = g_bRestartLauncher = g_bClosing = 0;
        lanscan::ClearResponseSlot();
        lanscan::log_set_secret(lanscan::SecretSlot::SessionId, "");
        lanscan::log_set_secret(lanscan::SecretSlot::BearerToken, "");
    }
    void TearDown() override {
        lanscan::reset_link_hooks();
        plat::clock_set_virtual(false);
        RootedTest::TearDown();
    }

    static void WriteIni(const std::string& file, const char* section, const char* key, const std::string& value) {
        // WritePrivateProfileStringA creates a missing file but not its folder, so the folder is
        // made first, at the mapped path.
        std::filesystem::create_directories(std::filesystem::path(plat::map_path(file)).parent_path());
        WritePrivateProfileStringA(section, key, value.c_str(), file.c_str());
    }
    static std::string ReadIni(const std::string& file, const char* section, const char* key) {
        // Holds up to 511 characters; a longer value is cut. A missing key and an empty value both
        // return an empty string.
        char buf[512] = {};
        GetPrivateProfileStringA(section, key, "", buf, sizeof(buf), file.c_str());
        return buf;
    }
    // Logging on (LOGMODE 1) for objects built after this.
    static void EnableLog() { WriteIni(settings_file(), "Common", "LOGMODE", "1"); }
    static void WriteScannerInfo(const std::string& mac, const std::string& ip, int https = 0) {
        WriteIni(info_file(), "vq-5100QZ", "NW_MACaddr", mac);
        WriteIni(info_file(), "vq-5100QZ", "NW_IPaddr", ip);
        WriteIni(info_file(), "vq-5100QZ", "HTTPS", std::to_string(https));
    }
    static std::string ReadLog(const CNetworkScanFunc& link) {
        return testsupport::read_file(plat::map_path(link.Log().FilePath()));
    }
    // Points the object at a scanner address and scheme.
    static void Aim(CNetworkScanFunc& link, const std::string& ip, BOOL https) {
        // Address and scheme are stored before SetScannerUrls runs, so it doesn't work with the
        // previous target.
        link.m_szScannerIp = ip;
        link.m_bHttps = https;
        link.SetScannerUrls(https);
    }
};

// Starts a loopback scanner, or skips the test when ports 80/443 cannot be bound here.
#define START_SCANNER(var, ip, http, https)                                                   \
    netscanner::LoopbackScanner var(ip);                                                      \
    do {                                                                                      \
        std::string why_;                                                                     \
        if (!var.Start(http, https, &why_)) GTEST_SKIP() << "loopback scanner skipped: " << why_; \
    } while (0)

// The id is inserted without JSON escaping, so it must not contain quotes or backslashes.
inline std::string create_session_reply(const std::string& id) {
    return "{\"method\":\"createSession\",\"status\":\"success\",\"results\":{\"session\":{\"sessionId\":\"" + id +
           "\"}}}";
}

// `sensor` goes between its own braces and needs no leading comma. `alarmExtra` follows the
// "consumables" member, so it must begin with a comma, as in `,"name":{}`. With both empty the
// reply is still valid JSON.
inline std::string get_session_reply(const std::string& alarmExtra = "", const std::string& sensor = "") {
    return "{\"method\":\"getSession\",\"status\":\"success\",\"results\":{\"session\":{"
           "\"deviceStatus\":{\"sensor\":{" + sensor + "},\"button\":{},\"device\":{},\"info\":{},\"request\":{},"
           "\"alarm\":{\"consumables\":{}" + alarmExtra + "}},\"errors\":{\"device\":{\"code\":\"0\"}}}}}";
}

}  // namespace linktest
