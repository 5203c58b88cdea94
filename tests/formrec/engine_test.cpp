// The engine object and the keyword dictionary file.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>

#include "formrec_support.h"

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::TempRoot;
using testsupport::write_file;

namespace {

const LogContext kNoLog{0, 0, 0};
const char* const kUuid = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Builds the bytes of a dictionary file: the FF FE mark, then each UTF-16 unit with its low byte
// first.
std::string le(const std::u16string& s) {
    std::string out = "\xFF\xFE";
    for (char16_t c : s) out.push_back(static_cast<char>(c & 0xFF)), out.push_back(static_cast<char>(c >> 8));
    return out;
}

// Widens byte by byte, which is right for plain ASCII and no more.
std::u16string u(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Fixture with an engine on an empty temporary dictionary folder. The tag holds pointers to the
// fixture's own uuid, profile and name buffers, so rewriting uuid changes what the next
// AddFormKeyword call sends without touching the tag.
struct Keywords : ::testing::Test {
    TempRoot root;
    CExtractEngine engine{"C:\\lib\\FieldPicker.dll"};
    std::string file;
    char16_t profile[8] = u"P";
    char16_t name[8] = u"A,B";
    char uuid[100] = {};
    TagInfo tag{0, uuid, 3, 4, profile, name, 5};
    void SetUp() override {
        engine.SetDictionaryFolder(root.path().c_str());
        file = root.path() + "/extracttitle_keyword.dic";
        strcpy(uuid, kUuid);
    }
    // The failure hooks live outside the fixture, so they are switched off here even when a test
    // stops early; otherwise the next test would inherit a failing allocation or write.
    void TearDown() override {
        fp_fail_allocation_at(0);
        fp_fail_write_at(0);
    }
    // A failed ASSERT leaves this helper but not the calling test.
    void add(const char* id) {
        strcpy(uuid, id);
        ASSERT_EQ(0, engine.AddFormKeyword(&tag, &kNoLog));
    }
};

}  // namespace

TEST_F(Keywords, OneEntryIsOneLineAndLoadsBack) {
    ASSERT_EQ(0, engine.AddFormKeyword(&tag, &kNoLog));
    // The comma in the form name is stored as 0x1F so that it does not split the field, and the
    // tag's thumb of 5 is written as 1. The literal is broken after \x1F because the B would
    // otherwise be read as another hex digit.
    EXPECT_EQ(le(u(std::string(kUuid) + ",dummy,1,3,4,P,A") + u"\x1F" + u"B,0x80000001\r\n"), read_file(file));
    ASSERT_EQ(1, engine.GetEntryCount());
    const KeywordEntry& e = engine.entries()[0];
    EXPECT_STREQ(kUuid, e.uuid);
    EXPECT_EQ(std::u16string(u"A,B"), e.form_name);
    EXPECT_EQ(std::u16string(u"dummy"), e.key);
    EXPECT_EQ(1, e.thumb);
    EXPECT_EQ(0, engine.FindFormIdByUuid(kUuid));
    // The whole identifier has to match; a leading part is not enough.
    EXPECT_EQ(-1, engine.FindFormIdByUuid("0f8fad5b"));

    TagInfo out{};
    EXPECT_EQ(0, engine.GetTagInfo(&out));
    EXPECT_EQ(1, out.thumb);
    EXPECT_EQ(3, out.color_id);
    EXPECT_EQ(4, out.profile_no);
    EXPECT_STREQ(kUuid, out.uuid);
    EXPECT_EQ(std::u16string(u"P"), out.profile_name);
    // With one entry, -1 and 1 are the nearest indices outside the range on either side.
    for (int bad : {-1, 1}) {
        out.form_id = bad;
        EXPECT_EQ(36, engine.GetTagInfo(&out));
    }

    // A fresh engine reads the same file at initialisation.
    CExtractEngine again{"C:\\lib\\FieldPicker.dll"};
    again.SetDictionaryFolder(root.path().c_str());
    EXPECT_EQ(0, again.initialize(&kNoLog));
    EXPECT_EQ(std::u16string(u"A,B"), again.entries()[0].form_name);
    EXPECT_EQ(std::u16string(u"ffffffff-ffff-ffff-ffff-ffffffffffff"),
              std::u16string(u(again.default_uuid())));
    EXPECT_EQ(std::u16string(u"Unknown Form"), again.default_form_name());
    EXPECT_EQ(std::u16string(u"ForOthers"), again.default_profile_name());
}

TEST_F(Keywords, RemovingRewritesTheOthersRenumbered) {
    add("a");
    // The later entries get thumb 0, so the checks after the removal can tell whether each entry
    // kept its own values.
    tag.thumb = 0;
    add("b");
    add("c");
    ASSERT_EQ(3, engine.GetEntryCount());
    const std::string three = read_file(file);
    // Valid indices are 0 to 2. A bad one returns 1 and leaves the file as it was.
    EXPECT_EQ(1, engine.ResumeFormKeyword(3, &kNoLog));
    EXPECT_EQ(1, engine.ResumeFormKeyword(-1, &kNoLog));
    EXPECT_EQ(three, read_file(file));
    ASSERT_EQ(0, engine.ResumeFormKeyword(1, &kNoLog));
    ASSERT_EQ(2, engine.GetEntryCount());
    EXPECT_STREQ("c", engine.entries()[1].uuid);
    // The entry moves from index 2 to 1, and its stored index has to follow.
    EXPECT_EQ(1, engine.entries()[1].index);
    EXPECT_EQ(0, engine.entries()[1].thumb);
    EXPECT_EQ(1, engine.entries()[0].thumb);
    EXPECT_EQ(le(u"a,dummy,1,3,4,P,A\x1F" u"B,0x80000001\r\nc,dummy,0,3,4,P,A\x1F" u"B,0x80000001\r\n"),
              read_file(file));
    ASSERT_EQ(0, engine.ResumeFormKeyword(0, &kNoLog));
    // The same index again, because the remaining entry has moved down to 0.
    ASSERT_EQ(0, engine.ResumeFormKeyword(0, &kNoLog));
    EXPECT_EQ(0, engine.GetEntryCount());
    // An emptied dictionary still keeps its two-byte mark.
    EXPECT_EQ("\xFF\xFE", read_file(file));
    EXPECT_EQ(1, engine.ResumeFormKeyword(0, &kNoLog));
}

TEST_F(Keywords, MissingFileIsCreatedAndMissingFolderFails) {
    // Initialisation returns 1 when it had to create the file, against 0 when it found one to
    // load.
    EXPECT_EQ(1, engine.initialize(&kNoLog));
    EXPECT_EQ("\xFF\xFE", read_file(file));
    EXPECT_EQ(0, engine.GetEntryCount());
    add("a");
    CExtractEngine lost{"C:\\lib\\FieldPicker.dll"};
    lost.SetDictionaryFolder((root.path() + "/missing").c_str());
    EXPECT_EQ(130, lost.initialize(&kNoLog));
    EXPECT_EQ(130, lost.AddFormKeyword(&tag, &kNoLog));
    // The failed load must not drop what is already in memory, so the count below is still 1.
    EXPECT_EQ(130, engine.LoadKeywordDic((root.path() + "/missing/k.dic").c_str(), &kNoLog));
    EXPECT_EQ(1, engine.GetEntryCount());
    EXPECT_FALSE(fs::exists(root.path() + "/missing"));
    // Without a module path there is no log folder.
    EXPECT_EQ("", CExtractEngine("").log_folder());
    EXPECT_NE(std::string::npos, engine.log_folder().find("\\Omnix\\FieldPicker\\"));
}

TEST_F(Keywords, NamesThatWouldBreakTheLineAreRefused) {
    add("a");
    const std::string before = read_file(file);
    // 260 units is one too many; the same string cut to 259 is accepted further down.
    std::u16string longName(260, u'n');
    char16_t lf[] = u"x\ny", cr[] = u"x\r";
    // A comma in the identifier is refused, unlike one in the form name, which is replaced.
    char bad[] = "a,b";
    struct {
        char16_t* profile;
        char16_t* form;
        char* id;
    } cases[] = {{profile, lf, uuid}, {cr, name, uuid}, {nullptr, name, uuid}, {profile, nullptr, uuid},
                 {profile, longName.data(), uuid}, {profile, name, nullptr}, {profile, name, bad}};
    for (const auto& c : cases) {
        TagInfo t{0, c.id, 1, 1, c.profile, c.form, 0};
        EXPECT_EQ(1, engine.AddFormKeyword(&t, &kNoLog));
        EXPECT_EQ(before, read_file(file));
    }
    longName.resize(259);
    TagInfo fits{0, uuid, 1, 1, profile, longName.data(), 0};
    EXPECT_EQ(0, engine.AddFormKeyword(&fits, &kNoLog));
    // Index 1 shows that none of the refused calls left an entry behind.
    EXPECT_EQ(longName, engine.entries()[1].form_name);
}

TEST_F(Keywords, LinesParseFieldByFieldWithinTheirWidths) {
    const std::string big(500, 'u');
    // Five lines, most of them damaged: an overlong identifier, empty fields, a thumb that is not
    // a number, no flags, and no commas. Each still takes an entry, with the fields that were not
    // read left at zero.
    write_file(file, le(u(big) + u",k,1,2,3,p,f,0x80000001\r\n" + u",,7,8,9,,,0x80000001\r\n" +
                        u"id,key,x,2,3,p,f\r\n" + u"id2,key,1,2,3,p,last\r\n" + u"no commas\r\n"));
    ASSERT_EQ(0, engine.LoadKeywordDic(file.c_str(), &kNoLog));
    ASSERT_EQ(5, engine.GetEntryCount());
    const KeywordEntry* e = engine.entries();
    EXPECT_EQ(std::string(99, 'u'), e[0].uuid);  // cut at the field's width, the rest not read
    EXPECT_EQ(0, e[0].key[0]);
    EXPECT_EQ(0, e[0].color_id);
    EXPECT_EQ(1, e[1].index);
    EXPECT_STREQ("", e[1].uuid);  // empty fields read as empty and parsing goes on
    EXPECT_EQ(7, e[1].thumb);
    EXPECT_EQ(9, e[1].profile_no);
    EXPECT_EQ(0, e[1].form_name[0]);
    EXPECT_STREQ("id", e[2].uuid);
    EXPECT_EQ(std::u16string(u"key"), e[2].key);
    EXPECT_EQ(0, e[2].thumb);
    // The bad thumb ends the parsing of that line, so the 2 after it is not taken as the colour.
    EXPECT_EQ(0, e[2].color_id);
    EXPECT_EQ(std::u16string(u"last"), e[3].form_name);  // no flags field: the line end is not kept
    EXPECT_STREQ("no commas", e[4].uuid);
    EXPECT_EQ(4, engine.FindFormIdByUuid("no commas"));
}

TEST_F(Keywords, FailuresLeaveFileAndEntriesAsTheyWere) {
    add("a");
    add("b");
    const std::string before = read_file(file);
    // After a failed call the file, the entries in memory and the folder must look untouched, with
    // no temporary .new file left over.
    auto unchanged = [&](const char* what, long n) {
        ASSERT_EQ(before, read_file(file)) << what << " " << n;
        ASSERT_EQ(2, engine.GetEntryCount()) << what << " " << n;
        EXPECT_STREQ("b", engine.entries()[1].uuid);
        EXPECT_FALSE(fs::exists(file + ".new"));
    };
    // A call that succeeds has changed the dictionary, so both file and entries are put back
    // before the next combination starts.
    auto restore = [&]() {
        write_file(file, before);
        ASSERT_EQ(0, engine.LoadKeywordDic(file.c_str(), &kNoLog));
        unchanged("restored", 0);
    };
    for (int op = 0; op < 2; ++op) {
        for (int hook = 0; hook < 2; ++hook) {
            // Fails the first call, then the second, and so on until the operation gets through.
            // With three writes, n 1 to 3 fail and n 4 succeeds.
            for (long n = 1;; ++n) {
                (hook ? fp_fail_allocation_at : fp_fail_write_at)(n);
                strcpy(uuid, "c");
                const int ec = op ? engine.ResumeFormKeyword(0, &kNoLog) : engine.AddFormKeyword(&tag, &kNoLog);
                // Read before the hook is reset and before the checks do file work of their own,
                // so the count belongs to this operation.
                const long calls = hook ? fp_allocation_calls() : fp_write_calls();
                (hook ? fp_fail_allocation_at : fp_fail_write_at)(0);
                if (ec == 0) {
                    // Fewer calls than n means the planned failure was not reached, so the success
                    // is genuine and not an ignored error.
                    ASSERT_LT(calls, n);
                    restore();
                    break;
                }
                EXPECT_EQ(hook ? 34 : 132, ec);
                unchanged(hook ? "allocation" : "write", n);
            }
        }
    }
}
