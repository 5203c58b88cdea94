// The capability engine's process-wide state back to that of a fresh load: every capability
// object as constructed, the model values as loaded and the escape switches at their load
// values, the scanner records as built and none selected. For a process that reuses the linked-in
// engine for several sessions one after the other (a test program); the driver's own load of
// the library never needs it. The scanner record is selected again by the caller.
#pragma once

namespace vq {

void ResetCapabilityEngine();

}  // namespace vq
