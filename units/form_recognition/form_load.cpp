// The plug-in file: its exports and the load-time object that runs the attach and detach.
#include "FormRecognition.h"
#include "win32/module_file.h"

namespace {

struct ModuleLifetime {
    ModuleLifetime() { formunit::AttachModule(plat::module_file_of(reinterpret_cast<const void*>(&formunit::IpunitInit))); }
    ~ModuleLifetime() { formunit::DetachModule(); }
} g_lifetime;

}  // namespace

extern "C" {
__attribute__((visibility("default"))) int32_t O9ipIpunitInit(IpunitInfo* info) { return formunit::IpunitInit(info); }
__attribute__((visibility("default"))) int32_t TagExt_DeleteFormID(int32_t formId) {
    return formunit::TagExtDeleteFormID(formId);
}
}
