// Build selection of vq415TWx: the 24 identifiers of vq1290Wx and one more row of its own, kinds 0-40,
// the scan button as its one button event.
#include "DriverStrings.h"
#include "MasterTable.h"
#include "win32/resources.h"

namespace wiadrv {
namespace {

// Rows of this family that the master does not have: sheet-fed, USB command blocks.
constexpr std::array<SCANNER_MODEL_INFO, 3> kAddedRows = {{master::Row(master::kSheetFed), master::Row(master::kSheetFed), master::Row(master::kSheetFed)}};
constexpr std::array<ClassRow, 3> kAddedClasses = {{
    {{0xA044B695, 0xF8B5, 0x4992, {0xA6, 0xFB, 0x71, 0xD7, 0x08, 0x68, 0xE9, 0x0C}}, 23},
    {{0xE1B7A663, 0x2D49, 0x4A80, {0x9F, 0xDF, 0x0A, 0x6F, 0x16, 0x9E, 0xB6, 0x3F}}, 24},
    {{0xD1CC0A41, 0x11A2, 0x4331, {0x9D, 0x53, 0x38, 0x6B, 0x18, 0x05, 0xBC, 0xD9}}, 25},
}};
constexpr auto kModels = master::Join<SCANNER_MODEL_INFO, 23>(master::kModels, kAddedRows);
constexpr auto kClasses = master::Join<ClassRow, 22>(master::kClasses, kAddedClasses);

constexpr DriverBuild kBuild = {
    kClasses.data(), 25, kModels.data(), 26, master::kKinds, 41,
    {34, 33, 32, 35, 36, 37}, 34,
    nullptr, 0,
    false, CapabilityList::ScanButtonOnly, ButtonSet::ScanButtonOnly, false,
};

}  // namespace

const DriverBuild& ThisBuild() { return kBuild; }

}  // namespace wiadrv

PLATFORM_STRING_TABLE(WIADRV_EVENT_STRINGS, WIADRV_POWER_RESUME_STRING, WIADRV_FEEDER_STRING, WIADRV_ITEM_STRINGS);
