// The job settings: defaults, the SET WINDOW and MODE SELECT decoding rules, and the JSON
// task built from them.
#include <picojson.h>

#include <functional>
#include <map>

#include "JobSettings.h"
#include "job_test_support.h"

using jobtest::Cmd;

namespace {

// Turns SET WINDOW and MODE SELECT bytes into job settings and checks the outcome as struct fields
// or as the JSON task. The usual path starts from a fresh set of defaults, sends one command
// through Apply, builds the task, parses it with picojson and looks values up by attribute name.
// Two tables drive the decoding tests, one case per row, and each row starts from new defaults so
// that no case depends on another. The tests for kept quality and for short data instead apply
// several commands to one object, so the order of their calls matters.
JobSettings Defaults() {
    JobSettings s;
    InitJobSettings(s);
    return s;
}

// Opcode 0x24 goes to the window decoder together with its CDB, because the transfer length there
// takes part in the decoding. Other opcodes are treated as MODE SELECT, which needs only the data.
// The command is taken by value, so its data lives until the decoder returns.
void Apply(JobSettings& s, Cmd c) {
    if (c.cdb[0] == 0x24)
        ApplySetWindow(s, c.cdb, c.data.data(), static_cast<DWORD>(c.data.size()));
    else
        ApplyModeSelect(s, c.data.data(), static_cast<DWORD>(c.data.size()));
}

// Stores the low `bytes` bytes of v with the highest first, filling from the end. 600 is 0x0258,
// so with two bytes p[1] becomes 0x58 and p[0] becomes 0x02. Higher bits that don't fit are
// dropped.
void PutBe(BYTE* p, DWORD v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) p[i] = static_cast<BYTE>(v);
}

// The value of one attribute entry of the task, found by its attribute name.
std::map<std::string, std::string> AttributeValues(const picojson::value& v) {
    std::map<std::string, std::string> out;
    // The lambda calls itself, so it needs a declared std::function type and must capture by
    // reference; `auto` could not be named inside its own initializer.
    std::function<void(const picojson::value&)> walk = [&](const picojson::value& x) {
        if (x.is<picojson::object>()) {
            const auto& o = x.get<picojson::object>();
            auto a = o.find("attribute");
            auto vs = o.find("values");
            // A repeated attribute name overwrites the earlier value, so the size of the map
            // counts distinct names, not entries.
            if (a != o.end() && vs != o.end()) out[a->second.to_str()] = vs->second.get("value").to_str();
            // Members are walked even after a match, so entries nested below another entry are
            // found too.
            for (const auto& m : o) walk(m.second);
        } else if (x.is<picojson::array>()) {
            for (const auto& e : x.get<picojson::array>()) walk(e);
        }
    };
    walk(v);
    return out;
}

TEST(JobSettingsTest, DefaultsBecomeTheGoldenTask) {
    const std::string golden =
        testsupport::read_file(testsupport::from_program_folder(JOBFILE_GOLDEN_FOLDER) + "/default_job.json");
    // Stops here when the golden file is missing or empty, which is easier to read than a
    // comparison of a whole task against nothing.
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden, BuildTaskJson(Defaults()));
}

TEST(JobSettingsTest, EveryFieldIsWrittenOnceUnderItsName) {
    picojson::value v;
    ASSERT_TRUE(picojson::parse(v, BuildTaskJson(Defaults())).empty());
    const auto values = AttributeValues(v);
    // 37 fields: source and pixelFormat are members of their own, the rest attribute entries.
    EXPECT_EQ(35u, values.size());
    const picojson::value& sources = v.get("parameters").get("task").get("actions").get("streams").get("sources");
    EXPECT_EQ("feeder", sources.get("source").to_str());
    EXPECT_EQ("gray8", sources.get("pixelFormats").get("pixelFormat").to_str());
    // The array has 18 elements against 35 names in the task, so the count above depends on
    // walking the whole tree and not just this list.
    EXPECT_EQ(18u, sources.get("pixelFormats").get("attributes").get<picojson::array>().size());
    EXPECT_EQ("200", values.at("resolution"));
    EXPECT_EQ("9921", values.at("width"));
    EXPECT_EQ("detectAndDiscard", values.at("blankPageSkip"));
    EXPECT_EQ("disable", values.at("synchronousEjection"));
}

struct WindowCase {
    const char* what;
    // Receives the start of the descriptor, after the 8-byte header, so w[25] is byte 33 of the
    // data. Bytes it leaves alone stay zero and are decoded as zero.
    std::function<void(BYTE*)> fill;
    BYTE transferLow;  // CDB byte 8; 0 keeps the length of one descriptor
    // Only the names listed here are compared; other settings may change unnoticed by the case.
    std::map<std::string, std::string> expected;
};

TEST(JobSettingsTest, WindowDecoding) {
    // One descriptor makes 8 + 64 = 72 bytes (0x48). The duplex case puts 0x88 = 136 = 8 + 2 * 64
    // into the CDB while the data stays at 72 bytes and the window id says rear. It still expects
    // "feeder", so the CDB length decides before the id does.
    const WindowCase cases[] = {
        {"600 dpi is capped", [](BYTE* w) { PutBe(w + 2, 600, 2); }, 0, {{"resolution", "400"}}},
        {"300 dpi", [](BYTE* w) { PutBe(w + 2, 300, 2); }, 0, {{"resolution", "300"}}},
        {"duplex transfer length", [](BYTE* w) { w[0] = 0x80; }, 0x88, {{"source", "feeder"}}},
        {"rear window", [](BYTE* w) { w[0] = 0x80; }, 0, {{"source", "feederRear"}}},
        {"front window", [](BYTE* w) { w[0] = 0x00; }, 0, {{"source", "feederFront"}}},
        {"geometry",
         [](BYTE* w) {
             PutBe(w + 6, 120, 4);
             PutBe(w + 10, 4000000000u, 4);
             // Width is printed as a signed 32-bit number, so 0xFFFFFFFE gives -2. The vertical
             // offset and the height are unsigned: 4000000000 would come out as -294967296 if it
             // were treated like the width.
             PutBe(w + 14, 0xFFFFFFFEu, 4);
             PutBe(w + 18, 3000000000u, 4);
             PutBe(w + 54, 10200, 4);
             PutBe(w + 58, 13200, 4);
         },
         0,
         {{"offsetWidth", "120"},
          {"offsetHeight", "4000000000"},
          {"width", "-2"},
          {"height", "3000000000"},
          {"paperWidth", "10200"},
          {"paperLength", "13200"}}},
        {"colour", [](BYTE* w) { w[25] = 5; }, 0, {{"pixelFormat", "rgb24"}}},
        {"grey", [](BYTE* w) { w[25] = 2; }, 0, {{"pixelFormat", "gray8"}}},
        {"binary", [](BYTE* w) { w[25] = 0; }, 0, {{"pixelFormat", "gray8"}}},
        {"no compression keeps the sub-sampling", [](BYTE* w) { w[32] = 0; }, 0,
         {{"compression", "none"}, {"jpgSubSampling", "422"}}},
        {"jpeg 444", [](BYTE* w) { w[32] = 0x81; }, 0, {{"compression", "jpeg"}, {"jpgSubSampling", "444"}}},
        {"jpeg 411", [](BYTE* w) { w[32] = 0x83; }, 0, {{"compression", "jpeg"}, {"jpgSubSampling", "411"}}},
        {"jpeg other", [](BYTE* w) { w[32] = 0x82; }, 0, {{"compression", "jpeg"}, {"jpgSubSampling", "422"}}},
        {"argument 1", [](BYTE* w) { w[33] = 1; }, 0, {{"jpegQuality", "40"}, {"highSpeedMode", "off"}}},
        {"argument 6", [](BYTE* w) { w[33] = 6; }, 0, {{"jpegQuality", "90"}, {"highSpeedMode", "off"}}},
        {"argument 7", [](BYTE* w) { w[33] = 7; }, 0, {{"jpegQuality", "100"}, {"highSpeedMode", "off"}}},
        {"argument 0", [](BYTE* w) { w[33] = 0; }, 0, {{"jpegQuality", "75"}, {"highSpeedMode", "off"}}},
        {"argument 14", [](BYTE* w) { w[33] = 14; }, 0, {{"jpegQuality", "80"}, {"highSpeedMode", "on"}}},
    };
    for (const WindowCase& c : cases) {
        JobSettings s = Defaults();
        Cmd cmd = jobtest::SetWindowCmd(1, c.fill);
        if (c.transferLow) cmd.cdb[8] = c.transferLow;
        Apply(s, cmd);
        picojson::value v;
        ASSERT_TRUE(picojson::parse(v, BuildTaskJson(s)).empty());
        auto values = AttributeValues(v);
        const picojson::value& sources =
            v.get("parameters").get("task").get("actions").get("streams").get("sources");
        // Source and pixel format are not attribute entries, so they are added to the map by hand;
        // the table can then name them like the other settings.
        values["source"] = sources.get("source").to_str();
        values["pixelFormat"] = sources.get("pixelFormats").get("pixelFormat").to_str();
        // Looking up with [] yields an empty string for an absent name, so the comparison fails
        // with the case's label instead of throwing.
        for (const auto& e : c.expected) EXPECT_EQ(e.second, values[e.first]) << c.what << ": " << e.first;
    }
}

// Starting from the defaults, argument 14 ends at quality 80, which can't show whether 80 was kept
// or written. Here argument 3 first sets 60, and 14 must leave it there while turning high speed
// on. Argument 5 then sets 80 and turns high speed off again.
TEST(JobSettingsTest, QualityArgument14KeepsTheQualityUntilTheNextWindow) {
    JobSettings s = Defaults();
    Apply(s, jobtest::SetWindowCmd(1, [](BYTE* w) { w[33] = 3; }));
    EXPECT_STREQ("60", s.jpegQuality);
    Apply(s, jobtest::SetWindowCmd(1, [](BYTE* w) { w[33] = 14; }));
    EXPECT_STREQ("60", s.jpegQuality);
    EXPECT_STREQ("on", s.highSpeedMode);
    Apply(s, jobtest::SetWindowCmd(1, [](BYTE* w) { w[33] = 5; }));
    EXPECT_STREQ("80", s.jpegQuality);
    EXPECT_STREQ("off", s.highSpeedMode);
}

struct PageCase {
    // Begins with the page code and the length byte. Rows may stop before the declared length; the
    // bytes left out count as zero.
    std::vector<BYTE> page;
    std::map<std::string, std::string> expected;
};

TEST(JobSettingsTest, ModePageDecoding) {
    // Multi-byte values are big-endian: 0x01 0x02 0x03 on page 0x2B is 66051, used with 0xC0 in
    // byte 4 but replaced by 0 with 0x80. On page 0x3C, byte 6 is a margin in tenths and bit 0x10
    // of byte 5 makes it negative, so 150 becomes -15.0. In that page's rows, end-of-page
    // detection is on only where byte 3 is 0x80 and byte 2, the automatic size, is zero.
    const PageCase cases[] = {
        {{0x2A, 6, 0xC0}, {{"verticalLine", "enable"}}},
        {{0x2A, 6, 0x80}, {{"verticalLine", "disable"}}},
        {{0x2B, 6, 0xE0, 0, 0xC0, 0x01, 0x02, 0x03}, {{"blankPageSkip", "detectAndDiscard"}, {"iOMFLength", "66051"}}},
        {{0x2B, 6, 0xC0, 0, 0x80, 0x01, 0x02, 0x03}, {{"blankPageSkip", "detectOnly"}, {"iOMFLength", "0"}}},
        {{0x2B, 6, 0x20}, {{"blankPageSkip", "off"}}},
        {{0x33, 6, 0x80}, {{"prePickControl", "disable"}}},
        {{0x33, 6, 0xC0}, {{"prePickControl", "enable"}}},
        {{0x33, 6, 0x40}, {{"prePickControl", "none"}}},
        {{0x35, 6, 0, 0x80}, {{"imageTransferMethod", "sequential"}}},
        {{0x35, 6, 0, 0x81}, {{"imageTransferMethod", "alternate"}}},
        {{0x37, 6, 0x80}, {{"bgColor", "white"}}},
        {{0x37, 6, 0x84}, {{"bgColor", "forceWhite"}}},
        {{0x37, 6, 0xA0}, {{"bgColor", "black"}}},
        {{0x38, 6, 0xC0, 0x0C}, {{"response", "recovery"}}},
        {{0x38, 6, 0xC0, 0x00}, {{"response", "notify"}, {"paperProtection", "deviceSpecification"}}},
        {{0x38, 6, 0x98, 0xC0, 0, 0xC0},
         {{"response", "stop"}, {"overlap", "enable"}, {"length", "enable"}, {"paperProtection", "enable"},
          {"soundJam", "enable"}}},
        {{0x38, 6, 0x00, 0x40, 0, 0x80},
         {{"deviceSpecification", "enable"}, {"paperProtection", "disable"}, {"soundJam", "disable"}}},
        {{0x38, 6, 0x40, 0x80, 0, 0x40}, {{"deviceSpecification", "disable"}, {"soundJam", "deviceSpecification"}}},
        {{0x39, 6, 0x99}, {{"dropoutColor", "red"}}},
        {{0x39, 6, 0xB0}, {{"dropoutColor", "blue"}}},
        {{0x39, 6, 0xDD}, {{"dropoutColor", "none"}}},
        {{0x39, 6, 0x01}, {{"dropoutColor", "green"}}},
        {{0x3A, 6, 0xC0, 0, 0x01, 0x2C, 0x80}, {{"imageCacheMode", "scannerMemory"}, {"sheetCounts", "300"},
                                                {"synchronousNextFeed", "detectingMultifeed"}}},
        {{0x3A, 6, 0x80, 0, 0, 0, 0x7F}, {{"imageCacheMode", "none"}, {"synchronousNextFeed", "disable"}}},
        {{0x3C, 6, 0, 0, 0x80, 0x10, 150}, {{"cropMargin", "-15.0"}, {"automaticDeskew", "enable"}}},
        {{0x3C, 6, 0, 0, 0, 0x10, 5}, {{"cropMargin", "-0.5"}}},
        {{0x3C, 6, 0, 0, 0, 0x00, 0}, {{"cropMargin", "0.0"}, {"tabCropping", "deviceSpecification"}}},
        {{0x3C, 6, 0, 0, 0, 0x00, 120}, {{"cropMargin", "12.0"}}},
        {{0x3C, 6, 0x00, 0x00, 0, 0xC0},
         {{"automaticSize", "disable"}, {"endOfPageDetection", "off"}, {"overscan", "on"}}},
        {{0x3C, 6, 0x80, 0x80, 0, 0x0C},
         {{"automaticSize", "enable"}, {"endOfPageDetection", "off"}, {"overscan", "off"}, {"tabCropping", "on"}}},
        {{0x3C, 6, 0x00, 0x80, 0, 0xC8},
         {{"automaticSize", "disable"}, {"endOfPageDetection", "on"}, {"overscan", "on"}, {"tabCropping", "off"}}},
        {{0x3C, 6, 0, 0, 0, 0x04}, {{"tabCropping", "off"}}},
        {{0xF1, 6, 200}, {{"thumbnailQuality", "200"}}},
        {{0x3B, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {}},
    };
    for (const PageCase& c : cases) {
        JobSettings s = Defaults();
        // ModeSelectCmd takes an initializer list and the table holds vectors, so the same layout
        // is built here: four zero header bytes, then the page.
        Cmd cmd({0x15, 0x10, 0, 0, static_cast<BYTE>(4 + c.page.size())}, 4 + c.page.size());
        std::copy(c.page.begin(), c.page.end(), cmd.data.begin() + 4);
        Apply(s, cmd);
        const std::string json = BuildTaskJson(s);
        picojson::value v;
        ASSERT_TRUE(picojson::parse(v, json).empty());
        const auto values = AttributeValues(v);
        for (const auto& e : c.expected) {
            EXPECT_EQ(e.second, values.at(e.first)) << "page " << std::hex << int(c.page[0]) << ": " << e.first;
        }
        // With no expected names the loop above checks nothing, so the whole JSON is compared with
        // that of the defaults.
        if (c.expected.empty()) {
            EXPECT_EQ(BuildTaskJson(Defaults()), json) << "an unknown page changes nothing";
        }
    }
}

// Pages and windows shorter than their layout: the missing bytes read as zero.
TEST(JobSettingsTest, ShortDataReadsAsZeros) {
    const std::vector<BYTE> window = {0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0x02, 0x58};  // header, id, res 600
    // The guard page turns a read past the twelfth byte into a fault, so this checks the bounds as
    // well as the decoded values.
    jobtest::GuardedBytes w(window);
    JobSettings s = Defaults();
    // The remaining CDB bytes are zero, so the transfer length doesn't say duplex and the window
    // id 0x80 selects the rear side.
    const BYTE cdb[10] = {0x24};
    ApplySetWindow(s, cdb, w.data(), w.size());
    EXPECT_STREQ("feederRear", s.source);
    EXPECT_STREQ("400", s.resolution);
    EXPECT_STREQ("0", s.width);
    EXPECT_STREQ("gray8", s.pixelFormat);
    EXPECT_STREQ("none", s.compression);
    // Argument 0 gives 75, not the default 80: missing bytes are decoded as zeros and do not leave
    // the old setting in place.
    EXPECT_STREQ("75", s.jpegQuality);

    // Only the page code and length are present, so the margin and automatic size come from absent
    // bytes.
    jobtest::GuardedBytes p({0, 0, 0, 0, 0x3C, 6});
    ApplyModeSelect(s, p.data(), p.size());
    EXPECT_STREQ("0.0", s.cropMargin);
    EXPECT_STREQ("disable", s.automaticSize);
    // Three bytes don't even fill the mode header; a read of the fourth would fault.
    jobtest::GuardedBytes header({0, 0, 0});
    ApplyModeSelect(s, header.data(), header.size());
    // A null window of length zero is still decoded: its id reads as 0, which replaces the earlier
    // "feederRear" with "feederFront".
    ApplySetWindow(s, cdb, nullptr, 0);
    EXPECT_STREQ("feederFront", s.source);
}

}  // namespace
