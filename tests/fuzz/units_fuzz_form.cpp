#include "units_fuzz_form.h"

#include <string.h>

#include "FormRecognition.h"
#include "fake_fieldpicker.h"
#include "win32/module.h"

namespace unitsfuzz {

namespace {
FakeFieldPickerState* g_fake = nullptr;
}

bool form_setup(const std::string& folder) {
    formunit::AttachModule(folder + "\\O9ipFormRecognition.o9u");
    IpunitInfo info{};
    info.size = sizeof(IpunitInfo);
    formunit::IpunitInit(&info);
    HMODULE fake = LoadLibraryA((folder + "\\FieldPicker.dll").c_str());
    if (!fake) return false;
    g_fake = plat::proc_cast<FakeFieldPicker_State_t>(GetProcAddress(fake, "FakeFieldPicker_State"))();
    return g_fake != nullptr;
}

void form_script(const FormAnswers& a) {
    g_fake->getTagCode = g_fake->addFormCode = a.code;
    g_fake->judge = a.judge;
    g_fake->profileNo = a.profileNo;
    memset(g_fake->uuid, 0, sizeof(g_fake->uuid));
    memcpy(g_fake->uuid, a.uuid.data(), a.uuid.size() < sizeof(g_fake->uuid) ? a.uuid.size() : sizeof(g_fake->uuid) - 1);
    memset(g_fake->formName, 0, sizeof(g_fake->formName));
    for (size_t i = 0; i < a.formName.size() && i + 1 < sizeof(g_fake->formName) / 2; ++i) g_fake->formName[i] = a.formName[i];
    uint8_t guid[16];
    formunit::ParseUuid(g_fake->uuid, guid);
}

void form_run(O9ipPage page) {
    const int8_t stream = 0;
    formunit::O9ipIpunitProcess_FormRecognition(1, page, nullptr, &stream);
}

}  // namespace unitsfuzz
