// Build selection of vq3850Wx: the first 27 class identifiers and rows of the master, kinds 0-40 and the full event list.
#include "DriverStrings.h"
#include "MasterTable.h"
#include "win32/resources.h"

namespace wiadrv {
namespace {

constexpr DriverBuild kBuild = {
    master::kClasses, 27, master::kModels, 28, master::kKinds, 41,
    {34, 33, 32, 35, 36, 37}, 34,
    nullptr, 0,
    false, CapabilityList::AllSendTo, ButtonSet::All, false,
};

}  // namespace

const DriverBuild& ThisBuild() { return kBuild; }

}  // namespace wiadrv

PLATFORM_STRING_TABLE(WIADRV_EVENT_STRINGS, WIADRV_POWER_RESUME_STRING, WIADRV_FEEDER_STRING, WIADRV_SEND_TO_STRINGS,
                      WIADRV_ITEM_STRINGS, WIADRV_SEND_TO_NUMBER_STRINGS);
