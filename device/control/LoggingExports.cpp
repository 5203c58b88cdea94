/*
 * Exports that pass a caller's logging settings on: path and level to the file trace, a level
 * alone to the event and operations traces.
 */
#include "Trace.h"
#include "VQ415T.h"

VQ_EXPORT void WINAPI SC_SaveLoggingInfo(LPCSTR path, WORD level) { vq::FileTrace().Configure(path, level); }

VQ_EXPORT void WINAPI SC_SaveLoggingInfoEvt(WORD level) { vq::EventTrace().SetLevel(level); }

VQ_EXPORT void WINAPI SC_SaveLoggingInfoEvt2(WORD level) { vq::OperationsTrace().SetLevel(level); }
