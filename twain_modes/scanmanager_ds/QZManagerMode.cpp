// QZManagerMode.ds: the scan-manager mode 43.
#include "ScanManagerSource.h"

namespace scanmanager {
// Gives the shared source the identity it reports and loads the driver with.
const ScanManagerIdentity kScanManagerIdentity = {"QZManagerMode", "QZManagerMode_GetEnable",
                                                  tvip::kScanManagerModeModeId};
}
