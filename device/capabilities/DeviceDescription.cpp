/*
 * Keeps one value-initialised device description, shared by reference with every caller.
 */
#include "DeviceDescription.h"

namespace vq {

DEVICE_DESCRIPTION& DeviceDescriptionCopy() {
    static DEVICE_DESCRIPTION copy{};
    return copy;
}

}  // namespace vq
