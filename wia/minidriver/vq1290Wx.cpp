// Build selection of vq1290Wx: the first 22 class identifiers and rows of the master and two rows of its own,
// kinds 0-40, events up to Send to 9.
#include "DriverStrings.h"
#include "MasterTable.h"
#include "win32/resources.h"

namespace wiadrv {
namespace {

// Rows of this family that the master does not have: sheet-fed, USB command blocks.
constexpr std::array<SCANNER_MODEL_INFO, 2> kAddedRows = {{master::Row(master::kSheetFed), master::Row(master::kSheetFed)}};
constexpr std::array<ClassRow, 2> kAddedClasses = {{
    {{0xA044B695, 0xF8B5, 0x4992, {0xA6, 0xFB, 0x71, 0xD7, 0x08, 0x68, 0xE9, 0x0C}}, 23},
    {{0xE1B7A663, 0x2D49, 0x4A80, {0x9F, 0xDF, 0x0A, 0x6F, 0x16, 0x9E, 0xB6, 0x3F}}, 24},
}};
constexpr auto kModels = master::Join<SCANNER_MODEL_INFO, 23>(master::kModels, kAddedRows);
constexpr auto kClasses = master::Join<ClassRow, 22>(master::kClasses, kAddedClasses);

constexpr DriverBuild kBuild = {
    kClasses.data(), 24, kModels.data(), 25, master::kKinds, 41,
    {34, 33, 32, 35, 36, 37}, 34,
    nullptr, 0,
    false, CapabilityList::UpToSendTo9, ButtonSet::NoSendToNumbers, false,
};

}  // namespace

const DriverBuild& ThisBuild() { return kBuild; }

}  // namespace wiadrv

PLATFORM_STRING_TABLE(WIADRV_EVENT_STRINGS, WIADRV_POWER_RESUME_STRING, WIADRV_FEEDER_STRING, WIADRV_SEND_TO_SHORT_STRINGS,
                      WIADRV_ITEM_STRINGS);
