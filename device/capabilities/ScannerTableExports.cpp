/*
 * Exposes record selection to outside callers, forwarding to SelectScannerRecord.
 */
#include "VQ415T.h"
#include "capabilities/ScannerRecord.h"

VQ_EXPORT SCANNER_TABLE_ENTRY* WINAPI CAP_GetScannerTablePtr(WORD modelKey, LPVOID context) {
    return vq::SelectScannerRecord(modelKey, context);
}
