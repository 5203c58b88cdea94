// The scanner's URLs, the acceptance of a discovery reply, and the information resource.
#include <cmath>
#include <cstring>

#include "JsonUtil.h"
#include "NetworkScanFunc.h"
#include "win32/profile.h"
#include "win32/strings.h"

namespace {

// The text is cut to 259 UTF-16 units because the target holds 260 and the last one must stay zero
// as the terminator. The whole target is cleared first, so a shorter URL leaves no tail of a
// longer one set before.
void set_wide(WCHAR (&target)[260], const std::string& text) {
    std::u16string wide = plat::utf8_to_utf16(text);
    if (wide.size() > 259) wide.resize(259);
    std::memset(target, 0, sizeof(target));
    std::memcpy(target, wide.data(), wide.size() * sizeof(WCHAR));
}

// Fractions are cut toward zero and the result wraps modulo 256: 300.7 becomes 300 and then 44,
// and -1 becomes 255. Infinite, NaN and huge values are turned into 0 first, because converting
// them to int64_t would be undefined.
BYTE low_byte(double d) {
    double t = std::trunc(d);
    if (!std::isfinite(t) || std::fabs(t) > 9.0e18) t = 0;
    return static_cast<BYTE>(static_cast<int64_t>(t) & 0xFF);
}

// Reads an array of numbers into `out` (at most `size` bytes; a longer array's surplus is
// dropped). Nothing is written unless every element read is a number.
bool read_byte_array(const picojson::value& v, BYTE* out, size_t size) {
    if (!v.is<picojson::array>()) return false;
    const picojson::array& a = v.get<picojson::array>();
    for (const picojson::value& e : a)
        if (!e.is<double>() && !e.is<int64_t>()) return false;
    // An array shorter than the buffer is accepted too, and the bytes past its end keep their
    // earlier contents.
    for (size_t i = 0; i < a.size() && i < size; ++i) out[i] = low_byte(a[i].get<double>());
    return true;
}

// Pads a short text with zeros. A text of `width` bytes or more fills the field completely and
// leaves no terminator, so readers must go by the width.
void write_text(BYTE* out, size_t width, const std::string& text) {
    std::memset(out, 0, width);
    std::memcpy(out, text.data(), text.size() < width ? text.size() : width);
}

}  // namespace

void CNetworkScanFunc::SetScannerUrls(BOOL https) {
    std::string base = std::string(https ? "https://" : "http://") + m_szScannerIp;
    set_wide(g_szSessionUrl, base + "/api/privet/session");
    set_wide(g_szInfoUrl, base + "/api/privet/info");
}

// Both the MAC and the address checks come before the first assignment, so a refused reply leaves
// the address, the HTTPS flag and the URLs as they were.
BOOL CNetworkScanFunc::_ConvertMACaddr(const lanscan::RSP_SEARCH& reply) {
    const BYTE* m = reply.bytes + lanscan::kReplyMacOffset;
    char mac[32];
    std::snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
    if (!plat::equals_nocase(std::string(mac), m_szMacAddr)) {
        m_log.Discovery(lanscan::kLogError, "%05d:%s:Failed to _ConvertMACaddr.\n", 1, "_ConvertMACaddr");
        return FALSE;
    }
    const BYTE* a = reply.bytes + lanscan::kReplyIpOffset;
    // The address bytes are in network order: 192, 168, 1, 20 give 0xC0A80114. The test below
    // refuses a top nibble of 0xE, which is the multicast range 224 to 239.
    DWORD ip = (DWORD(a[0]) << 24) | (DWORD(a[1]) << 16) | (DWORD(a[2]) << 8) | a[3];
    // An address nobody can be reached at must never reach the address file.
    if (ip == 0 || ip == 0xFFFFFFFFu || (ip >> 28) == 0xE) {
        m_log.Discovery(lanscan::kLogError, "%05d:%s:Failed to _ConvertMACaddr.\n", 2, "_ConvertMACaddr");
        return FALSE;
    }
    m_bHttps = (reply.bytes[lanscan::kReplyFlagsOffset] & lanscan::kReplyFlagHttps) ? 1 : 0;
    // Only search mode 0 takes over the replied address and saves it. In other modes the URLs are
    // rebuilt from the address already held, though the HTTPS flag still comes from the reply.
    if (m_dwSearchMode == 0) {
        m_szScannerIp = lanscan::format_ipv4(ip);
        WritePrivateProfileStringA(lanscan::kModelName, "NW_IPaddr", m_szScannerIp.c_str(), m_szIniFileName.c_str());
    }
    // Must come after the flag and address updates, since the URLs are built from both.
    SetScannerUrls(m_bHttps);
    m_log.Discovery(lanscan::kLogInfo, "%05d:%s:Success to _ConvertMACaddr.\n", 3, "_ConvertMACaddr");
    return TRUE;
}

BOOL CNetworkScanFunc::ParseInfoResponse() { return ParseInfoText(lanscan::ResponseSlotText()); }

// Reads the blocks in a fixed order and stops at the first one missing or malformed. Each presence
// flag is set only after its own block was stored, so after a FALSE return the flags still tell
// which earlier blocks were taken.
BOOL CNetworkScanFunc::ParseInfoText(const std::string& text) {
    Trace(text);
    picojson::value reply;
    std::string error = picojson::parse(reply, text);
    if (!error.empty()) {
        Trace("Failed to parse JSON Data.");
        return FALSE;
    }
    const picojson::value* v = lanscan::json_member(&reply, "productData");
    if (!v || !read_byte_array(*v, m_ProductData, sizeof(m_ProductData))) {
        Trace("ProductData Object is NULL.");
        return FALSE;
    }
    m_bProductDataPresent = TRUE;
    v = lanscan::json_member(&reply, "vitalProductData");
    if (!v || !read_byte_array(*v, m_VitalProductData, sizeof(m_VitalProductData))) {
        Trace("Vital ProductData Object is NULL.");
        return FALSE;
    }
    m_bVitalProductDataPresent = TRUE;
    v = lanscan::json_member(&reply, "eeprom");
    if (!v || !read_byte_array(*v, m_Eeprom, sizeof(m_Eeprom))) {
        Trace("EEPROM Object is NULL.");
        return FALSE;
    }
    m_TaskSettings.eepromVerticalLine = (m_Eeprom[339] & 0x80) ? "enable" : "disable";
    m_bEepromPresent = TRUE;
    std::string s;
    if (!lanscan::json_string(&reply, "firmwareVersion", s)) {
        Trace("FirmwareVersion Object is NULL.");
        return FALSE;
    }
    // The three versions go to fixed places in one record: 4 bytes at 0, 8 at 48 and 8 at 72. The
    // presence flag waits for all three, so a record filled only in part is not announced by this
    // call.
    write_text(m_FirmwareRecord + 0, 4, s);
    if (!lanscan::json_string(&reply, "ACFLinuxSubVersion", s)) {
        Trace("ACF LINUX (image file) sub version Object is NULL.");
        return FALSE;
    }
    write_text(m_FirmwareRecord + 48, 8, s);
    if (!lanscan::json_string(&reply, "ACFRootSubVersion", s)) {
        Trace("ACF ROOT file system sub version Object is NULL.");
        return FALSE;
    }
    write_text(m_FirmwareRecord + 72, 8, s);
    m_bFirmwarePresent = TRUE;
    return TRUE;
}
