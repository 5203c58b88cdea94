/*
 * Registers two ruled forms in a dictionary and then runs the form-recognition unit on pages
 * against it. Setup draws each grid, files a registration request, runs the unit and checks the
 * result parameters left on the page; later runs go through the same request and process steps.
 * The dictionary path is shared: setup fills it and form_host_state hands it to the host, so setup
 * comes first and the host state must be set again before a run.
 */
#include "units_fuzz_form.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>
#include <vector>

#include "FormRecognition.h"
#include "O9ipCommonTest.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace unitsfuzz {

namespace {

std::string g_dictionary;  // Windows spelling

const int8_t kStream0 = 0;

int32_t process(O9ipPage page) { return formunit::O9ipIpunitProcess_FormRecognition(1, page, nullptr, &kStream0); }

// A parameter that cannot be read gives -1, which setup's checks on the verdict and the form
// number both treat as a failure.
int32_t param(O9ipPage page, uint32_t id) {
    int32_t v = -1;
    return o9test::get_param(page, -1, id, &v) ? v : -1;
}

void request(int32_t profile) {
    AddFormRequest r{};
    r.tagFlag = 1;
    r.profileNumber = profile;
    const char16_t name[] = u"Form";
    memcpy(r.formName, name, sizeof name);
    o9test::set_add_form_request(&r, 1);
}

// A registered form: a grid of h by v rules with uneven spacing, on a colour page at 100 dpi.
O9ipPage seed_form(int h, int v) {
    // The drawn seeds in units_fuzz.cpp decode to this same page: 32 + 3 * 156 = 500, 32 + 3 * 112
    // = 368 and 30 + 70 = 100 dpi. Change both together, or those seeds stop matching the
    // registered form.
    const int width = 500, height = 368;
    const std::vector<uint8_t> rules = form_grid_rules(h, v);
    std::string rgb;
    form_draw(&rgb, width, height, rules.data(), h, v);
    PageInfo info{};
    info.size = sizeof(PageInfo);
    info.colourMode = 16;
    const O9ipPage page = o9test::create_page(&info);
    o9test::set_image(page, 0, 24, width, height, 100, reinterpret_cast<const unsigned char*>(rgb.data()),
                      ((width * 3 + 3) & ~3));
    o9test::set_param(page, -1, 0x2183, 1);
    return page;
}

}  // namespace

std::vector<uint8_t> form_grid_rules(int h, int v) {
    // n must be at least 2, or this divides by zero. The outer rules land on 16 and 236; inner
    // ones shift by 0, 4 or 8: for n = 10, rule 1 is at 16 + 24 + 4 = 44.
    auto at = [](int i, int n) { return uint8_t(16 + i * 220 / (n - 1) + (i > 0 && i < n - 1 ? (i % 3) * 4 : 0)); };
    std::vector<uint8_t> rules;
    for (int i = 0; i < h; ++i) rules.insert(rules.end(), {at(i, h), at(0, v), at(v - 1, v), 1});
    // The extra 1 closes the bottom corners: on 368 rows, 236 scales to row 339 and 237 to row
    // 340, the second row of the two-pixel bottom rule.
    for (int i = 0; i < v; ++i) rules.insert(rules.end(), {at(i, v), at(0, h), uint8_t(at(h - 1, h) + 1), 1});
    return rules;
}

void form_draw(std::string* rgb, int width, int height, const uint8_t* rules, int horizontal, int vertical) {
    const int stride = (width * 3 + 3) & ~3;
    rgb->assign(size_t(stride) * height, char(0xFF));
    for (int k = 0; k < horizontal + vertical; ++k) {
        const uint8_t* q = rules + 4 * k;
        const bool across = k < horizontal;
        const int along = across ? width : height, over = across ? height : width;
        // A position byte is at most 255, so a rule starts inside the page; its thickness of 1 to
        // 4 pixels is clipped at the edge.
        const int at = q[0] * over / 256, from = q[1] * along / 256, to = q[2] * along / 256, thick = 1 + q[3] % 4;
        for (int t = 0; t < thick && at + t < over; ++t)
            for (int s = from < to ? from : to; s <= (from < to ? to : from) && s < along; ++s) {
                const int x = across ? s : at + t, y = across ? at + t : s;
                memset(&(*rgb)[size_t(y) * stride + 3 * size_t(x)], 0, 3);
            }
    }
}

bool form_setup(const std::string& linuxFolder, const std::string& libraryFile) {
    std::error_code ec;
    std::filesystem::create_directories(linuxFolder + "/dictionary", ec);
    std::filesystem::create_symlink(libraryFile, linuxFolder + "/libFieldPicker.so", ec);
    // Forms of few rules on small pages keep each recognition short.
    if (FILE* f = fopen((linuxFolder + "/FieldPicker.ini").c_str(), "wb")) {
        fputs("[Common]\r\nMinLinesSlice=8\r\n", f);
        fclose(f);
    }
    g_dictionary = plat::unmap_path(linuxFolder + "/dictionary");
    // A reference of our own keeps the library mapped when the unit releases it (a deletion
    // does): the fuzzer's coverage counters of an unmapped library would be written to.
    if (!LoadLibraryA((plat::unmap_path(linuxFolder) + "\\FieldPicker.dll").c_str())) return false;
    formunit::AttachModule(plat::unmap_path(linuxFolder) + "\\O9ipFormRecognition.o9u");
    IpunitInfo info{};
    info.size = sizeof(IpunitInfo);
    if (formunit::IpunitInit(&info) != 0) return false;
    o9test::reset();
    form_host_state();
    for (const auto& form : {std::pair<int, int>{kFormRules[0], kFormRules[1]}, {6, 12}}) {
        // The horizontal count doubles as the profile number: 10 and 6 here, against 3 in
        // form_run.
        request(form.first);
        const O9ipPage page = seed_form(form.first, form.second);
        const int32_t code = process(page);
        if (code != 0 || param(page, 0x2683) != 0 || param(page, 0x2483) < 0) {
            fprintf(stderr, "units_fuzz: the form of %d by %d rules was not registered (%d, verdict %d, form %d)\n",
                    form.first, form.second, code, param(page, 0x2683), param(page, 0x2483));
            return false;
        }
    }
    o9test::reset();
    return true;
}

void form_host_state() {
    o9test::set_unit_param(46, 0x2E001, 1);
    o9test::set_auto_profile_path(g_dictionary);
}

void form_run(O9ipPage page, int mode) {
    if (mode == 1)
        request(3);
    else
        o9test::set_add_form_request(nullptr, mode);
    process(page);
    const int32_t added = param(page, 0x2483);
    // The limit of 2 spares the two forms registered at setup.
    if (mode == 1 && param(page, 0x2683) == 0 && added >= 2) formunit::TagExtDeleteFormID(added);
}

void form_parse_uuid(const std::string& text) {
    uint8_t guid[16];
    formunit::ParseUuid(text.c_str(), guid);
}

}  // namespace unitsfuzz
