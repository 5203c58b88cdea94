// QZManagerJson.ds: the scan-manager mode 63.
#include "ScanManagerSource.h"

namespace scanmanager {
// Supplies the name, enable switch and mode id that the shared source reads.
const ScanManagerIdentity kScanManagerIdentity = {"QZManagerJson", "QZManagerJson_GetEnable",
                                                  tvip::kScanManagerJsonModeId};
}
