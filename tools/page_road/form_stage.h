// The form recognition of the road: FieldPicker loaded by name, its form dictionary in a
// folder of the host's choosing. A dictionary is made by registering a page (the demo
// registers the form from its grey scan); a page is then recognised against it.
#pragma once

#include <memory>
#include <string>

#include "page_road.h"

namespace pageroad {

struct FormAnswer {
    int code = 0;         // the export's answer
    int formId = -1;      // -1: no known form
    int judge = 0;
    double certainty = 0;
    std::string name;     // the form's name (ASCII of the UTF-16 text)
};

class FormStage {
public:
    FormStage();
    ~FormStage();
    FormStage(const FormStage&) = delete;
    FormStage& operator=(const FormStage&) = delete;

    // Installs FieldPicker (the build's library, from `libraryFile`) into `folder` with its
    // settings file holding `settings`, loads it from there and initialises it on the
    // dictionary folder below it; false with the reason.
    bool Open(const std::string& libraryFile, const std::string& folder, const std::string& settings,
              std::string* failure);
    // Registers the page as a form of that name: the export's answer, and its reason when
    // it refused the page.
    int Register(const Image& page, const std::string& name, int* reason = nullptr);
    // Recognises the page against the dictionary; adds a stage "form" to the result.
    FormAnswer Recognise(const Image& page, RoadResult* result);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace pageroad
