// The form-recognition half of the units fuzz target (its library records and the image
// modules' ImageRecord cannot meet in one file).
#pragma once

#include <cstdint>
#include <string>

#include "O9ipCommon.h"

namespace unitsfuzz {

struct FormAnswers {
    int32_t code = 0;
    int32_t judge = 0;
    int32_t profileNo = 0;
    std::string uuid;
    std::u16string formName;
};

bool form_setup(const std::string& windowsFolder);
void form_script(const FormAnswers& answers);
void form_run(O9ipPage page);

}  // namespace unitsfuzz
