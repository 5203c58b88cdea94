// Build selection of vq5100QZWx: its 28 class identifiers, the 29-row model table, the
// 43 command kinds and the module's string table.
#include "DriverStrings.h"
#include "MasterTable.h"
#include "win32/resources.h"

namespace wiadrv {
namespace {

constexpr DriverBuild kBuild = {
    master::kClasses, 28, master::kModels, 29, master::kKinds, 43,
    // Escape codes 0-5: 0 none, 1 pointer in, 2 pointer out, 3 inline out, 4 inline in, 5 inline none.
    {34, 33, 32, 35, 36, 37}, 34,
    nullptr, 0,
    true, CapabilityList::BySendToCount, ButtonSet::All, false,
};

}  // namespace

const DriverBuild& ThisBuild() { return kBuild; }

}  // namespace wiadrv

PLATFORM_STRING_TABLE(WIADRV_EVENT_STRINGS, WIADRV_POWER_RESUME_STRING, WIADRV_FEEDER_STRING, WIADRV_SEND_TO_STRINGS,
                      WIADRV_ITEM_STRINGS, WIADRV_SEND_TO_NUMBER_STRINGS);
