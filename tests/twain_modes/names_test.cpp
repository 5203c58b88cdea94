/*
 * Checks the tables that turn TWAIN codes into names, and the text returned for codes that have
 * none. The first test goes through the lookup functions, the second walks the raw rows, and the
 * third pins how long a returned pointer keeps its text. That lifetime is the rule callers depend
 * on: a decimal text sits in a buffer kept per table and per thread, and a later unmatched lookup
 * there overwrites it.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>

#include "TwainNames.h"

namespace {

using tvip::NameTable;

// The lookups share one signature, so a single list can mix cases from different tables.
struct LookupCase {
    const char* (*lookup)(TW_UINT16);
    TW_UINT16 code;
    const char* name;
};

// Unknown codes come back as decimal text, so 0x8123 gives 32768 + 291 = "33059". Several cases
// sit right beside a known code, such as 9 and 10 for return codes, to catch a row added or lost
// at the edge.
TEST(TwainNames, LookupsGiveTheFirstRowOrTheDecimalCode) {
    const LookupCase cases[] = {
        {tvip::CapabilityName, 0x8000, "CAP_CUSTOMBASE+"},
        {tvip::CapabilityName, 0x8123, "33059"},
        {tvip::CapabilityName, ICAP_JPEGPIXELTYPE, "ICAP_JPEGPIXELTYPE"},
        {tvip::CapabilityName, CAP_EXT_ENABLETEMPLATE, "CAP_EXT_ENABLETEMPLATE"},
        {tvip::CapabilityName, ICAP_EXT_POLLINGSCANBTN_ERR, "ICAP_EXT_POLLINGSCANBTN_ERR"},
        {tvip::CapabilityName, 0xFFFF, "65535"},  // the closing row is no match
        {tvip::ReturnCodeName, 9, "TWRC_DATANOTAVAILABLE"},
        {tvip::ReturnCodeName, 10, "10"},
        {tvip::ReturnCodeName, 9999, "9999"},
        {tvip::ConditionCodeName, 6, "TWCC_BADCAP"},
        {tvip::ConditionCodeName, 7, "7"},
        {tvip::ConditionCodeName, 8, "8"},
        {tvip::ConditionCodeName, 29, "TWCC_NOMEDIA"},
        {tvip::DataGroupName, DG_AUDIO, "DG_AUDIO"},
        {tvip::DataGroupName, 3, "3"},
        {tvip::DataArgumentName, DAT_IMAGEMEMFILEXFER, "DAT_IMAGEMEMFILEXFER"},
        {tvip::DataArgumentName, 0x801B, "DAT_EXT_INQUIRYVPD"},
        {tvip::DataArgumentName, 0x8018, "32792"},
        {tvip::DataArgumentName, 0xA004, "40964"},  // the disk-import codes are not in the table
        {tvip::MessageName, MSG_NULL, "MSG_NULL"},
        {tvip::MessageName, MSG_REGISTER_CALLBACK, "MSG_REGISTER_CALLBACK"},
        {tvip::MessageName, 0x000C, "12"},
        {tvip::ContainerTypeName, TWON_RANGE, "TWON_RANGE"},
        {tvip::ContainerTypeName, 7, "7"},
        {tvip::ItemTypeName, TWTY_STR255, "TWTY_STR255"},
        {tvip::ItemTypeName, 13, "13"},
        {tvip::ExtImageInfoName, 0x1200, "TWEI_BARCODEX"},
        {tvip::ExtImageInfoName, 0x1237, "4663"},
        {tvip::ExtImageInfoName, 0x1249, "TWEI_PAPERCOUNT"},
        {tvip::ExtImageInfoName, 0x124A, "4682"},
        {tvip::DemoModeResultName, 17, "DM_RC_ERR_LINE_IMAGEMEMXFER"},
        {tvip::DemoModeResultName, 16, "16"},
        {tvip::DemoModeResultName, 203, "203"},
    };
    // EXPECT_STREQ compares the characters; the pointers themselves would differ from the
    // literals.
    for (const auto& c : cases) EXPECT_STREQ(c.lookup(c.code), c.name) << "code " << c.code;
}

TEST(TwainNames, TablesHoldTheirRowsAndTheThreeDuplicateCapabilities) {
    // Adding or removing a table row means changing the matching count here. The closing row is
    // not counted.
    const std::pair<NameTable, size_t> sizes[] = {
        {NameTable::ReturnCodes, 10},  {NameTable::ConditionCodes, 28}, {NameTable::DataGroups, 3},
        {NameTable::DataArguments, 57}, {NameTable::Messages, 41},      {NameTable::Capabilities, 168},
        {NameTable::ContainerTypes, 4}, {NameTable::ItemTypes, 13},     {NameTable::ExtImageInfo, 73},
        {NameTable::DemoModeResults, 18},
    };
    for (const auto& s : sizes) {
        size_t count = 0;
        const tvip::NameRow* rows = tvip::NameTableRows(s.first, &count);
        ASSERT_NE(rows, nullptr);
        EXPECT_EQ(count, s.second) << static_cast<int>(s.first);
        // The row just past the count must be readable and have a null name, so code may also walk
        // a table until it meets that name.
        EXPECT_EQ(rows[count].name, nullptr);
    }
    size_t count = 0;
    const tvip::NameRow* caps = tvip::NameTableRows(NameTable::Capabilities, &count);
    EXPECT_EQ(caps[0].code, 0x8000);
    // insert reports false for a code already seen, and that code then goes into twice. With 168
    // rows and 165 distinct codes there are 3 surplus rows, so each of the three duplicates occurs
    // exactly twice.
    std::set<TW_UINT16> seen, twice;
    for (size_t i = 0; i < count; ++i)
        if (!seen.insert(caps[i].code).second) twice.insert(caps[i].code);
    EXPECT_EQ(twice, (std::set<TW_UINT16>{ICAP_JPEGPIXELTYPE, ICAP_AUTOMATICDESKEW, CAP_SERIALNUMBER}));
    // 1 base row, 97 standard and 67 vendor capabilities.
    EXPECT_EQ(seen.size(), 165u);
}

TEST(TwainNames, DecimalTextsBelongToTheirTableAndThread) {
    // This pointer is kept through the whole test, and the checks on it show which later lookups
    // change the text behind it.
    const char* cap = tvip::CapabilityName(0x8123);
    EXPECT_STREQ(tvip::MessageName(0x7777), "30583");  // another table's buffer
    EXPECT_STREQ(tvip::CapabilityName(CAP_DUPLEX), "CAP_DUPLEX");  // a match writes nothing
    EXPECT_STREQ(cap, "33059");

    std::string fromOther;
    std::thread other([&] {
        const char* mine = tvip::CapabilityName(0x8124);
        // These lookups use the same table as cap while the main thread keeps reading it, so a
        // buffer shared between threads would spoil the checks below.
        for (int i = 0; i < 1000; ++i) tvip::CapabilityName(static_cast<TW_UINT16>(0x8200 + i));
        // Copied into a string because the other thread's buffer need not outlive that thread.
        fromOther = tvip::CapabilityName(0x8125);
        (void)mine;
    });
    for (int i = 0; i < 1000; ++i) EXPECT_STREQ(cap, "33059");
    // fromOther may be read only after the join, since the other thread writes it.
    other.join();
    EXPECT_EQ(fromOther, "33061");
    EXPECT_STREQ(cap, "33059");
    EXPECT_STREQ(tvip::CapabilityName(0x8124), "33060");  // the next unmatched lookup reuses it
    // cap still points at the same buffer, so it now reads as the newer code: 0x8124 is 33060.
    EXPECT_STREQ(cap, "33060");
}

}  // namespace
