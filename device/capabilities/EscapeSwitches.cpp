/*
 * Keeps one shared set of switches, built on first use and reset in place.
 */
#include "EscapeSwitches.h"

namespace vq {

EscapeSwitches& EscapeSwitchState() {
    static EscapeSwitches switches;
    return switches;
}

void ResetEscapeSwitches() { EscapeSwitchState() = EscapeSwitches(); }

}  // namespace vq
