// V7kTagExt_AddForm of the deliverable when the heap runs out: operator new fails at each of
// its calls in one registration in turn. Every call answers an out-of-memory code (34, or the
// codes of the page conversion and reduction) or registers the form; no
// exception leaves the export, a failed call leaves the dictionary files and the heap as they
// were (the blocks of operator new and those of the C heap, which the library's own tables
// come from), and a registration without failures works afterwards.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>

#include "FieldPicker.h"
#include "failing_new.h"
#include "heap_count.h"
#include "form_render.h"
#include "test_root.h"
#include "win32/module.h"
#include "win32/paths.h"

namespace fs = std::filesystem;
using formtest::FormCanvas;
using testsupport::TempRoot;

namespace {

constexpr int kShards = 4;

class AddFormFaults : public testsupport::RootedTest, public ::testing::WithParamInterface<int> {};

TEST_P(AddFormFaults, EachFailingNewAnswersItsCodeOrRegistersAndLeavesNothing) {
    TempRoot root;
    const std::string dir = root.path() + "/lib", dic = root.path() + "/dic";
    fs::create_directories(dir);
    fs::create_directories(dic);
    fs::create_directories(plat::local_appdata_folder() + "/Omnix");
    fs::copy_file(testsupport::from_program_folder(FIELDPICKER_LIB), dir + "/libFieldPicker.so");
    HMODULE module = LoadLibraryA((plat::unmap_path(dir) + "\\FieldPicker.dll").c_str());
    ASSERT_NE(nullptr, module);
    const auto bind = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(module, name)); };
    auto init = reinterpret_cast<V7kTagExt_Initialize_t>(bind("V7kTagExt_Initialize"));
    auto add = reinterpret_cast<V7kTagExt_AddForm_t>(bind("V7kTagExt_AddForm"));
    auto remove = reinterpret_cast<V7kTagExt_DeleteDicItem_t>(bind("V7kTagExt_DeleteDicItem"));
    auto finalize = reinterpret_cast<V7kTagExt_Finalize_t>(bind("V7kTagExt_Finalize"));
    ASSERT_TRUE(init && add && remove && finalize);
    LogContext ctx{0, 0x100, 1};
    ASSERT_EQ(1, init(&ctx, plat::unmap_path(dic).c_str()));

    // 14 by 14 rules on a 1500 x 1100 page at 300 dpi, rows top to bottom in red, green, blue.
    FormCanvas c(1500, 1100);
    c.grid(100, 100, std::vector<int>(13, 90), std::vector<int>(13, 70), 2);
    int stride = 0;
    std::vector<uint8_t> bytes = c.bgr24(&stride);
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x) std::swap(bytes[y * stride + 3 * x], bytes[y * stride + 3 * x + 2]);
    struct Call {
        int ec = -1, reason = -7, formId = -9;
        bool escaped = false;
    };
    const auto registration = [&](long n, long* counted) {
        Call r;
        char uuid[40] = {};
        char16_t profile[] = u"Profile";
        char16_t name[] = u"Form";
        TagInfo tag{-5, uuid, 3, 4, profile, name, 0};
        ImageRecord page{};
        page.data = bytes.data();
        page.bits_per_pixel = 24;
        page.width = c.width();
        page.height = c.height();
        page.bytes_per_line = stride;
        page.image_size = static_cast<int32_t>(bytes.size());
        page.x_resolution = page.y_resolution = 300;
        failing_new::arm(n);
        try {
            r.ec = add(&page, &r.reason, nullptr, &tag, &ctx);
        } catch (...) {
            r.escaped = true;
        }
        const long k = failing_new::disarm();
        if (counted) *counted = k;
        r.formId = tag.form_id;
        return r;
    };
    const auto take_back = [&](int formId) {
        int index = formId;
        return remove(&index, &ctx);
    };
    const auto files = [&] {
        std::string all;
        for (const char* f : {"/extracttitle_keyword.dic", "/AP_Form.dic"})
            all += fs::exists(dic + f) ? testsupport::read_file(dic + f) : std::string("-");
        return all;
    };

    long total = 0;
    const Call first = registration(0, &total);
    ASSERT_EQ(0, first.ec) << "reason " << first.reason;
    ASSERT_EQ(0, first.formId);
    ASSERT_EQ(0, take_back(first.formId));
    ASSERT_GT(total, 20);
    const std::string before = files();
    const long step = total > 800 ? total / 400 : 1;
    int failures = 0;
    for (long n = 1 + GetParam() * step; n <= total; n += kShards * step) {
        const long blocks = failing_new::live(), heap = heap_count::live();
        const Call r = registration(n, nullptr);
        const long heapAfter = heap_count::live();
        EXPECT_FALSE(r.escaped) << "an exception left the export at allocation " << n;
        if (r.ec == 0) {
            EXPECT_EQ(0, r.formId) << n;
            EXPECT_EQ(0, take_back(r.formId)) << n;
            continue;
        }
        ++failures;
        // 34; the library's own answers for the page copy (61) and the reduced page (54).
        EXPECT_TRUE(r.ec == 34 || r.ec == 54 || r.ec == 61) << "allocation " << n << ": " << r.ec << " (reason "
                                                              << r.reason << ")";
        EXPECT_TRUE(before == files()) << "dictionary files changed, allocation " << n;
        EXPECT_EQ(blocks, failing_new::live()) << n;
        EXPECT_EQ(heap, heapAfter) << "C heap blocks, allocation " << n;
    }
    EXPECT_GT(failures, 0);
    const Call last = registration(0, nullptr);
    EXPECT_EQ(0, last.ec);
    EXPECT_EQ(0, last.reason);
    EXPECT_EQ(0, last.formId);
    EXPECT_EQ(0, finalize(&ctx));
    FreeLibrary(module);
}

INSTANTIATE_TEST_SUITE_P(Shards, AddFormFaults, ::testing::Range(0, kShards));

}  // namespace
