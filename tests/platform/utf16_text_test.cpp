// UTF-16LE text files: byte-order mark, CR LF and the line limit.
#include <gtest/gtest.h>

#include "test_root.h"
#include "win32/utf16_text.h"

using plat::Utf16TextFile;
using testsupport::read_file;
using testsupport::write_file;

namespace {

// Builds the expected bytes by hand, low byte first: U+00E9 becomes E9 00. Two bytes per unit are
// written whatever the host's byte order is.
std::string le(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(static_cast<char>(c & 0xFF)), out.push_back(static_cast<char>(c >> 8));
    return out;
}

// U+FEFF stored low byte first.
const std::string kBom = "\xFF\xFE";

}  // namespace

TEST(Utf16TextFile, AppendMarksOnlyANewFileAndWritesCrLf) {
    testsupport::TempRoot root;
    const std::string path = root.path() + "/a.txt";
    {
        Utf16TextFile f;
        ASSERT_TRUE(f.open(path, Utf16TextFile::Mode::Append));
        ASSERT_TRUE(f.write(u"ab\n"));
        ASSERT_TRUE(f.close());
    }
    {
        Utf16TextFile f;
        ASSERT_TRUE(f.open(path, Utf16TextFile::Mode::Append));
        // Not closed by hand: the end of the block destroys f, and the text must be in the file by
        // then.
        ASSERT_TRUE(f.write(u"\u00e9\n"));
    }
    // The second append must not add another mark in the middle, and each \n passed to write comes
    // out as CR LF.
    EXPECT_EQ(kBom + le(u"ab\r\n\u00e9\r\n"), read_file(path));
    Utf16TextFile w;
    // Write mode drops the old text and leaves a lone mark even when nothing is written.
    ASSERT_TRUE(w.open(path, Utf16TextFile::Mode::Write));
    ASSERT_TRUE(w.close());
    EXPECT_EQ(kBom, read_file(path));
    EXPECT_FALSE(w.open(root.path() + "/missing/a.txt", Utf16TextFile::Mode::Append));
}

TEST(Utf16TextFile, ReadSkipsTheMarkAndSplitsLongLines) {
    testsupport::TempRoot root;
    const std::string path = root.path() + "/r.txt";
    const std::u16string longLine(1500, u'x');
    // The extra byte at the end is half a unit, so the file has an odd length.
    write_file(path, kBom + le(u"one\r\ntwo\rthree\n" + longLine + u"\r\nlast") + "\x41");
    Utf16TextFile f;
    ASSERT_TRUE(f.open(path, Utf16TextFile::Mode::Read));
    std::vector<std::u16string> lines;
    for (std::u16string l; f.read_line(l);) lines.push_back(l);
    ASSERT_EQ(5u, lines.size());
    EXPECT_EQ(u"one\n", lines[0]);
    EXPECT_EQ(u"two\rthree\n", lines[1]);  // a lone CR stays
    // One call returns at most 1023 units, and the rest follows in the next: 1500 splits into 1023
    // and 477, with the newline only on the second piece.
    EXPECT_EQ(std::u16string(1023, u'x'), lines[2]);
    EXPECT_EQ(std::u16string(477, u'x') + u"\n", lines[3]);
    EXPECT_EQ(u"last", lines[4]);  // the odd last byte is dropped

    write_file(path, le(u"no mark\r\n"));
    // Opening again switches the same object to the new content. Without a mark the first unit is
    // ordinary text and must not be skipped.
    ASSERT_TRUE(f.open(path, Utf16TextFile::Mode::Read));
    std::u16string l;
    ASSERT_TRUE(f.read_line(l));
    EXPECT_EQ(u"no mark\n", l);
    EXPECT_FALSE(f.read_line(l));
    EXPECT_FALSE(f.write(u"x"));  // not open for writing
}
