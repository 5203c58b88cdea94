// The property pages' readers of scanner and shell data: the Device Info list from any
// INQUIRY, vital-product, EEPROM and firmware answer, the dump file name and record, and
// the item-name block of the shell's data object.
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DeviceInfoPage.h"
#include "ShellExt.h"

using namespace proppages;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    DeviceFacts f;
    f.group = WORD(data[0] % 24);
    f.row = int(data[1] % 130) - 1;
    f.firmwareRead = (data[0] & 0x80) != 0;
    size_t at = 2;
    const auto take = [&](BYTE* to, size_t n) {
        const size_t k = std::min(n, size - at);
        std::memcpy(to, data + at, k);
        at += k;
    };
    take(f.inquiry, sizeof f.inquiry);
    take(f.vpd, sizeof f.vpd);
    take(f.eeprom, sizeof f.eeprom);
    take(f.firmware, sizeof f.firmware);
    CTreeList list;
    BuildDeviceInfoList(list, f);
    if (list.GroupCount() > kTreeListGroups) std::abort();
    const std::string name = DumpFileName(f.inquiry);
    for (char c : name.substr(3, name.size() - 7))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) std::abort();
    if (DumpRecord(f.eeprom, f.inquiry, f.vpd, 0).size() != kDumpRecordSize) std::abort();
    // The rest as an item-name block.
    const size_t units = (size - at) / 2;
    std::u16string block(units, u'\0');
    if (units) std::memcpy(&block[0], data + at, units * 2);
    for (const auto& n : ItemNames(block.data(), block.size()))
        if (n.empty() || n.size() > units) std::abort();
    return 0;
}
