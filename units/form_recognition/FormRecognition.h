// The form-recognition plug-in O9ipFormRecognition: one unit, "From-Recogn", that
// recognises or registers forms through the form recognition library FieldPicker, loaded
// by name from the plug-in's folder. The exported names (O9ipIpunitInit,
// TagExt_DeleteFormID) are defined by the plug-in file; these are their bodies.
#pragma once

#include <cstdint>
#include <string>

#include "O9ipIpunit.h"
#include "unit_module.h"

namespace formunit {

extern ipunit::UnitModule g_module;

int32_t IpunitInit(IpunitInfo* info);
int32_t TagExtDeleteFormID(int32_t formId);
int32_t O9ipIpunitProcess_FormRecognition(O9ipUnit unit, O9ipPage page, const void* pipeline, const void* stream);
int32_t O9ipIpunitTerminate_FormRecognition();

// The plug-in file's load and unload.
void AttachModule(const std::string& modulePath);
void DetachModule();
// Back to the state of a fresh load: the library finalised and released when it is bound,
// the module record, the first-initialisation log line and the no-dictionary flag cleared.
void ResetModule();

// State the tests look at.
bool LibraryLoaded();
bool LibraryInitialised();
bool NoDictionary();

// The tag's UUID text as the 16 GUID bytes; false (and all zero) when it does not parse.
bool ParseUuid(const char* text, uint8_t out[16]);

}  // namespace formunit
