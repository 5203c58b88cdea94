// The scanner objects SC_Initialize chooses from.
#include <new>

#include "Frame.h"
#include "StiScanFunc.h"
#include "WiaScanFunc.h"

namespace vq {

// Null comes back for a kind outside the three cases and for a failed allocation alike; otherwise
// the caller gets a new object to own.
CScanFunc* CreateScannerObject(ScannerClass kind) {
    switch (kind) {
    case ScannerClass::Aspi: return new (std::nothrow) CScanFunc();
    case ScannerClass::StillImage: return new (std::nothrow) CStiScanFunc();
    case ScannerClass::Wia: return new (std::nothrow) CWiaScanFunc();
    }
    return nullptr;
}

}  // namespace vq
