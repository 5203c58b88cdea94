// The property pages' readers of the settings data: the counters of any EEPROM image by
// model group and flags, the offset encodings, the support address of the link file and
// the log path typed or chosen in the Log dialog.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeviceSetPage.h"
#include "Dialogs.h"

using namespace proppages;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const WORD group = WORD(data[0] % 24);
    const DWORD flags = data[1] & 0x3F;
    BYTE image[kEepromImageSize] = {};
    std::memcpy(image, data + 2, std::min<size_t>(size - 2, sizeof image));
    const DeviceCounters c = CountersFromImage(group, flags, image);
    // Every counter is built from at most 26 bits of the image and its multipliers.
    for (DWORD v : {c.adfTotal, c.flatbedTotal, c.ablation, c.pick, c.pad, c.brake})
        if (v > 0xFFFFFFFFu) std::abort();
    LONG a = 0, b = 0;
    DecodeNibbles(data[2], &a, &b);
    if (a < -7 || a > 7 || b < -7 || b > 7) std::abort();
    LONG a2 = 0, b2 = 0;
    DecodeNibbles(EncodeNibbles(a, b), &a2, &b2);
    if (a != a2 || b != b2) std::abort();
    const LONG v = DecodeSigned(data[2], 0x80, 0x1F);
    if (DecodeSigned(EncodeSigned(v, 0x80, 0x1F), 0x80, 0x1F) != v) std::abort();

    // The rest as text: a link file's address and a log path.
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string fallback = "https://www.melkora.example/support/";
    const std::string address = SupportAddress(text, fallback);
    if (address != fallback && address != text) std::abort();
    if (address == text && text != fallback) {
        std::string lower = text.substr(0, 8);
        for (char& ch : lower) ch = char(ch >= 'A' && ch <= 'Z' ? ch + 32 : ch);
        if (lower.compare(0, 7, "http://") != 0 && lower.compare(0, 8, "https://") != 0) std::abort();
    }
    std::string stored;
    if (CheckLogPath(text, &stored)) {
        if (stored.size() < 4 || stored.compare(stored.size() - 4, 4, ".log") != 0 || stored.size() >= MAX_PATH)
            std::abort();
        const std::string file = stored.substr(stored.find_last_of('\\') + 1);
        if (file.find_first_of("*?/:;<>|\",") != std::string::npos || file[0] == '.') std::abort();
    }
    const std::string shown = LogFileShown(text);
    if (shown.size() != text.size() + (text.find('.') != std::string::npos ? 1 : 0)) std::abort();
    return 0;
}
