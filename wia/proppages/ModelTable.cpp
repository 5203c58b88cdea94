/*
 * Finds a scanner's model group and table row from its vendor and product names. Lookups use the
 * table given to SetModelTables or, without one, a built-in table made on first use. Models and
 * their info are parallel arrays under one index, and an empty row ends the models. The row that
 * LookUpModel reports is the index ModelRow and ModelInfo take, so it holds only while the same
 * table is current.
 */
#include "ModelTable.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "win32/strings.h"

namespace proppages {
namespace {

// Rows per model group, in table order; the texts are neutral placeholders.
struct GroupCount {
    WORD group;
    int rows;
};
constexpr GroupCount kGroups[] = {{1, 16}, {2, 4},  {3, 9},  {5, 1},  {6, 12},  {7, 6},  {8, 3},
                                  {9, 28}, {10, 1}, {12, 7}, {13, 3}, {14, 1},  {15, 2}, {16, 3},
                                  {17, 1}, {19, 1}, {20, 27}, {21, 2}};

struct BuiltIn {
    // The model rows point into these strings, so they must live as long as the tables do.
    std::vector<std::string> products, modules;
    std::vector<PROPPAGE_MODEL> models;
    std::vector<PROPPAGE_MODEL_INFO> info;
    ModelTables tables{};

    BuiltIn() {
        for (const auto& g : kGroups)
            for (int i = 1; i <= g.rows; ++i) {
                char product[32], module[32];
                // Row 3 of group 9 gives "vq-g09-03" and "vqfam09.dll".
                std::snprintf(product, sizeof product, "vq-g%02u-%02d", g.group, i);
                std::snprintf(module, sizeof module, "vqfam%02u.dll", g.group);
                products.push_back(product);
                modules.push_back(module);
            }
        // A second pass is needed because growing the string vectors could move the texts and
        // leave earlier c_str() pointers dangling. The index runs on across the groups, in step
        // with the first pass.
        int index = 0;
        for (const auto& g : kGroups)
            for (int i = 1; i <= g.rows; ++i, ++index) {
                DWORD flags = 0;
                if (g.group == 12 && i <= 4) flags |= kNoSettingsPage;
                if (g.group == 8 && i == 1) flags |= kForcedFlatbed;
                if (g.group == 9 && i <= 4) flags |= kPadCounter;
                models.push_back(PROPPAGE_MODEL{7, "MELKORA", BYTE(products[index].size()), products[index].c_str(),
                                                modules[index].c_str(), g.group, flags});
                info.push_back(PROPPAGE_MODEL_INFO{});
            }
        // The empty row is where ModelRowCount stops; the info array gets one too, to stay the
        // same length.
        models.push_back(PROPPAGE_MODEL{});
        info.push_back(PROPPAGE_MODEL_INFO{});
        tables = ModelTables{models.data(), info.data()};
    }
};

// Not owned: a table set here must outlive its use. Null selects the built-in one.
const ModelTables* g_current = nullptr;

std::string folded(const std::u16string& text) {
    std::string s = plat::utf16_to_utf8(text);
    if (s.size() > 64) s.resize(64);
    // The cast matters because tolower is undefined for negative char values, which bytes above
    // 127 can be.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Takes at most length bytes and stops early at a terminator; null gives an empty string.
std::string folded(const char* text, size_t length) {
    std::string s(text ? text : "", text ? std::min(length, std::strlen(text)) : 0);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

const ModelTables& BuiltInModelTables() {
    static BuiltIn table;
    return table.tables;
}

const ModelTables& CurrentModelTables() { return g_current ? *g_current : BuiltInModelTables(); }

void SetModelTables(const ModelTables* tables) { g_current = tables; }

// Counts up to the first row with no vendor, no product and group 0, so every table must end with
// one. The built-in table gives 127.
int ModelRowCount(const ModelTables& tables) {
    int n = 0;
    while (tables.models[n].vendor || tables.models[n].product || tables.models[n].group) ++n;
    return n;
}

const PROPPAGE_MODEL* ModelRow(int row) {
    const ModelTables& t = CurrentModelTables();
    return row >= 0 && row < ModelRowCount(t) ? &t.models[row] : nullptr;
}

const PROPPAGE_MODEL_INFO* ModelInfo(int row) {
    const ModelTables& t = CurrentModelTables();
    return row >= 0 && row < ModelRowCount(t) && t.info ? &t.info[row] : nullptr;
}

// Compares without regard to ASCII case, and the first match ends the search. A match with group 0
// is reported like no match: kUnknownModelGroup and row -1. Either output pointer may be null.
void LookUpModel(const std::u16string& vendor, const std::u16string& product, WORD* group, int* row) {
    const ModelTables& t = CurrentModelTables();
    const std::string v = folded(vendor), p = folded(product);
    WORD g = kUnknownModelGroup;
    int r = -1;
    for (int i = 0; i < ModelRowCount(t); ++i) {
        const PROPPAGE_MODEL& m = t.models[i];
        if (folded(m.vendor, m.vendorLength) == v && folded(m.product, m.productLength) == p) {
            if (m.group != 0) {
                g = m.group;
                r = i;
            }
            break;
        }
    }
    if (group) *group = g;
    if (row) *row = r;
}

}  // namespace proppages
