// The form dictionary (file layout, bad files, deletion) and training by ruled lines.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <filesystem>

#include "formrec_support.h"

namespace fs = std::filesystem;
using formtest::FormCanvas;
using testsupport::read_file;
using testsupport::TempRoot;
using testsupport::write_file;

namespace {

const LogContext kNoLog{0, 0, 0};

// Zeroed at the start, so the destructor can run even when a read failed or an ASSERT left the
// test early. A copy of a Dict would free the same blocks twice, so it is passed by reference.
struct Dict {
    FormDictionary d{};
    ~Dict() { FreeDictionary(&d, &kNoLog); }
};

// Copies the four bytes, as file offsets need not be aligned for the type; at + 4 must lie within
// b, and the value is taken in the byte order of the machine.
int32_t i32_at(const std::string& b, size_t at) {
    uint32_t v;
    memcpy(&v, b.data() + at, 4);
    return static_cast<int32_t>(v);
}
double f64_at(const std::string& b, size_t at) {
    double v;
    memcpy(&v, b.data() + at, 8);
    return v;
}

// The last argument is |dx + dy|, which is the length of a horizontal or vertical line only: (0,
// 5) to (10, 5) gives 10.
RuledLine line(double x1, double y1, double x2, double y2) { return make_line(x1, y1, x2, y2, fabs(x2 - x1 + y2 - y1)); }

// The copy comes from malloc and is handed to a dictionary, so callers here do not free it. An
// empty list gives null, to go with a count of 0.
RuledLine* lines_of(const std::vector<RuledLine>& v) {
    if (v.empty()) return nullptr;
    RuledLine* out = static_cast<RuledLine*>(malloc(sizeof(RuledLine) * v.size()));
    memcpy(out, v.data(), sizeof(RuledLine) * v.size());
    return out;
}

// Replaces the list of the cell in column c, row r; cells lie row by row, so (1, 0) of a 2 x 2
// table is index 1 and (0, 1) is index 2. Neither c nor r is checked.
void set_cell(PairHashTable& t, int c, int r, const std::vector<int32_t>& forms) {
    HashCell& cell = t.cells[r * t.dim_x + c];
    free(cell.forms);
    cell.count = static_cast<int32_t>(forms.size());
    cell.forms = static_cast<int32_t*>(malloc(4 * forms.size() + 4));
    memcpy(cell.forms, forms.data(), 4 * forms.size());
}

// `forms` forms (form i: width 100 + i, one line and i long horizontal lines) and tables of
// dim x dim cells.
void make_small(FormDictionary& d, int forms, int dim) {
    // Overwrites d without freeing what it held, so d must be empty on entry.
    d = FormDictionary{};
    d.form_id_num = forms;
    d.form_id_info = forms ? static_cast<FormInfo*>(calloc(forms, sizeof(FormInfo))) : nullptr;
    for (int i = 0; i < forms; ++i) {
        FormInfo& f = d.form_id_info[i];
        f.form_id = i;
        f.count = 1;
        f.width = 100 + i;
        f.height = 200 + i;
        f.line_count = 1;
        f.lines = lines_of({line(i, 2, 40, 2)});
        std::vector<RuledLine> longs;
        for (int k = 0; k < i; ++k) longs.push_back(line(0, 10 * k, 90, 10 * k));
        f.long_line_count = f.long_h_count = i;
        f.long_lines = lines_of(longs);
        snprintf(f.uuid, sizeof f.uuid, "uuid-%d", i);
    }
    for (PairHashTable* t : {&d.hash_h, &d.hash_v}) {
        t->dim_x = t->dim_y = dim;
        t->cells = static_cast<HashCell*>(calloc(dim * dim + 1, sizeof(HashCell)));
    }
}

// Field-by-field equality of two dictionaries.
void expect_same(const FormDictionary& a, const FormDictionary& b) {
    // The counts are asserted, as the loops below index both sides by them. An ASSERT in a helper
    // leaves only the helper, so the calling test runs on.
    ASSERT_EQ(a.form_id_num, b.form_id_num);
    for (int i = 0; i < a.form_id_num; ++i) {
        const FormInfo &x = a.form_id_info[i], &y = b.form_id_info[i];
        EXPECT_EQ(x.form_id, y.form_id);
        EXPECT_EQ(x.count, y.count);
        EXPECT_EQ(x.width, y.width);
        EXPECT_EQ(x.height, y.height);
        ASSERT_EQ(x.line_count, y.line_count);
        ASSERT_EQ(x.long_line_count, y.long_line_count);
        EXPECT_EQ(x.long_h_count, y.long_h_count);
        // Compared byte by byte, so coordinates must match exactly; a count of 0 is skipped
        // because the pointers may be null then.
        if (x.line_count) EXPECT_EQ(0, memcmp(x.lines, y.lines, sizeof(RuledLine) * x.line_count));
        if (x.long_line_count)
            EXPECT_EQ(0, memcmp(x.long_lines, y.long_lines, sizeof(RuledLine) * x.long_line_count));
        EXPECT_STREQ(x.uuid, y.uuid);
    }
    for (int t = 0; t < 2; ++t) {
        const PairHashTable &p = t ? a.hash_v : a.hash_h, &q = t ? b.hash_v : b.hash_h;
        ASSERT_EQ(p.dim_x, q.dim_x);
        ASSERT_EQ(p.dim_y, q.dim_y);
        // Index of the first differing cell, or -1. The loop stops there, so a table of 501 x 501
        // = 251001 cells reports one failure at most.
        int differ = -1;
        for (int i = 0; i < p.dim_x * p.dim_y && differ < 0; ++i)
            if (p.cells[i].count != q.cells[i].count ||
                (p.cells[i].count > 0 && memcmp(p.cells[i].forms, q.cells[i].forms, 4 * static_cast<size_t>(p.cells[i].count)) != 0))
                differ = i;
        EXPECT_EQ(-1, differ) << "first differing cell of table " << t;
    }
}

std::vector<int32_t> cell(const PairHashTable& t, int c, int r) {
    const HashCell& h = t.cells[r * t.dim_x + c];
    return std::vector<int32_t>(h.forms, h.forms + h.count);
}

struct DictionaryFile : ::testing::Test {
    TempRoot root;
    std::string path = root.path() + "/AP_Form.dic";
    void TearDown() override {
        // An armed failure outlives a test that an ASSERT ended early and would strike in a later
        // one; 0 disarms it.
        fp_fail_allocation_at(0);
        fp_fail_write_at(0);
    }
};

}  // namespace

TEST_F(DictionaryFile, EmptyDictionaryIsTwoEmptyTables) {
    Dict made, back;
    ASSERT_EQ(0, CreateDictionary(&made.d, 1024, &kNoLog));
    ASSERT_EQ(0, WriteDictionary(path.c_str(), &made.d, &kNoLog));
    // 4 bytes for the number of forms and, for each of the two tables, 8 for its dimensions and 4
    // for each of its 501 * 501 empty cells: 4 + 2 * (8 + 1004004) = 2008028.
    EXPECT_EQ(2008028u, fs::file_size(path));
    ASSERT_EQ(0, ReadDictionary(path.c_str(), &back.d, &kNoLog));
    EXPECT_EQ(0, back.d.form_id_num);
    EXPECT_EQ(nullptr, back.d.form_id_info);
    expect_same(made.d, back.d);
    EXPECT_EQ(501, back.d.hash_v.dim_x);
    EXPECT_EQ(501, back.d.hash_v.dim_y);

    // Cut inside the tables: nothing kept.
    const std::string bytes = read_file(path);
    // The cuts fall after the form count, after the dimensions of the first table, 2 bytes before
    // that table's end (1004014 of 1004016) and 1 byte before the end of the file.
    for (size_t cut : {size_t(4), size_t(12), bytes.size() / 2, bytes.size() - 1}) {
        write_file(path, bytes.substr(0, cut));
        Dict d;
        EXPECT_EQ(131, ReadDictionary(path.c_str(), &d.d, &kNoLog)) << cut;
        EXPECT_EQ(nullptr, d.d.hash_h.cells);
    }
}

TEST_F(DictionaryFile, FormBlockLayoutAndRoundTrip) {
    Dict d, back;
    make_small(d.d, 2, 2);
    d.d.form_id_info[1].long_lines[0].count = 7;
    set_cell(d.d.hash_h, 1, 0, {1, 0});
    ASSERT_EQ(0, WriteDictionary(path.c_str(), &d.d, &kNoLog));
    const std::string b = read_file(path);
    // N, form 0 (1 line, no long lines), form 1 (1 line, 1 long line), two 2 x 2 tables.
    const size_t form1 = 4 + 132 + 104;
    // Form 1 takes 132 + 2 * 104 = 340 bytes, the first table 8 + 16 + 8 = 32 with its two listed
    // forms, and the second 24, so the file has 240 + 340 + 32 + 24 = 636 bytes.
    ASSERT_EQ(form1 + 132 + 208 + (8 + 16 + 8) + (8 + 16), b.size());
    EXPECT_EQ(2, i32_at(b, 0));
    EXPECT_EQ(100, i32_at(b, 4 + 8));
    EXPECT_EQ(1, i32_at(b, 4 + 16));
    EXPECT_EQ(40.0, f64_at(b, 4 + 20 + 48));  // x2 of the line
    EXPECT_EQ(0, i32_at(b, 4 + 20 + 104));     // M
    // The three long-line counts at 20, 24 and 28 put the UUID at 32, plus the lines stored before
    // it. It fills the rest of the 132 fixed bytes, 100 in number.
    EXPECT_EQ("uuid-0", std::string(b.data() + 4 + 32 + 104));
    EXPECT_EQ(1, i32_at(b, form1));
    EXPECT_EQ(101, i32_at(b, form1 + 8));
    EXPECT_EQ(1, i32_at(b, form1 + 20 + 104));      // M
    EXPECT_EQ(1, i32_at(b, form1 + 24 + 104));      // long_h_count
    EXPECT_EQ(0, i32_at(b, form1 + 28 + 104));      // long_v_count
    EXPECT_EQ(90.0, f64_at(b, form1 + 32 + 104 + 48));
    EXPECT_EQ(7, i32_at(b, form1 + 32 + 104 + 96));
    EXPECT_EQ(0, i32_at(b, form1 + 32 + 104 + 100));
    // uuid-1 has 6 characters, so the other 94 of the 100 bytes must be zero and carry no leftover
    // memory.
    EXPECT_EQ(std::string(94, '\0'), b.substr(form1 + 32 + 208 + 6, 94));
    const size_t h = form1 + 132 + 208;
    EXPECT_EQ(2, i32_at(b, h));
    EXPECT_EQ(2, i32_at(b, h + 4));
    EXPECT_EQ(0, i32_at(b, h + 8));   // cell (0, 0)
    EXPECT_EQ(2, i32_at(b, h + 12));  // cell (1, 0): 1, 0
    // The list of a cell follows its own count directly, before the count of the next cell.
    EXPECT_EQ(1, i32_at(b, h + 16));
    EXPECT_EQ(0, i32_at(b, h + 20));
    ASSERT_EQ(0, ReadDictionary(path.c_str(), &back.d, &kNoLog));
    expect_same(d.d, back.d);

    // Every shorter copy ends early.
    for (size_t cut = 0; cut < b.size(); ++cut) {
        write_file(path, b.substr(0, cut));
        Dict t;
        ASSERT_EQ(131, ReadDictionary(path.c_str(), &t.d, &kNoLog)) << cut;
        EXPECT_EQ(0, t.d.form_id_num);
        EXPECT_EQ(nullptr, t.d.form_id_info);
        EXPECT_EQ(nullptr, t.d.hash_h.cells);
    }
}

TEST_F(DictionaryFile, CountsBeyondTheFileAreRefusedBeforeAllocating) {
    Dict d;
    make_small(d.d, 1, 2);
    set_cell(d.d.hash_v, 0, 1, {0});
    ASSERT_EQ(0, WriteDictionary(path.c_str(), &d.d, &kNoLog));
    const std::string good = read_file(path);
    // The tables start at 240 and 264: the first has four empty cells and so takes 8 + 16 bytes.
    const size_t table_h = 4 + 132 + 104, table_v = table_h + 8 + 16;
    // Returns the good file with one 4-byte value replaced, so a refusal can be put down to that
    // field.
    auto with = [&](size_t at, int32_t v) {
        std::string b = good;
        memcpy(&b[at], &v, 4);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"forms in an 8-byte file", std::string("\x40\x42\x0f\x00\0\0\0\0", 8)},
        {"negative forms", with(0, -1)},
        {"line count", with(4 + 16, 1000000)},
        {"negative line count", with(4 + 16, -1)},
        {"long lines beyond the file", with(4 + 20 + 104, 1 << 20)},
        {"long counts disagree", with(4 + 24 + 104, 3)},
        {"table columns", with(table_h, 1 << 30)},
        {"table cells", with(table_h + 4, 1 << 20)},
        {"negative table rows", with(table_v + 4, -2)},
        {"cell count", with(table_h + 8, 1 << 28)},
        {"negative cell count", with(table_v + 8, -5)},
        {"listed form out of range", with(table_v + 8 + 3 * 4 + 4, 1)},
    };
    for (const Case& c : cases) {
        write_file(path, c.bytes);
        fp_fail_allocation_at(0);
        Dict t;
        EXPECT_EQ(131, ReadDictionary(path.c_str(), &t.d, &kNoLog)) << c.name;
        EXPECT_EQ(nullptr, t.d.form_id_info) << c.name;
        // Only the first case has a name beginning with f; its form count must be refused before a
        // single allocation. The others are held to the result alone.
        if (c.name[0] == 'f') EXPECT_EQ(0, fp_allocation_calls());
    }
    // A table with no cells may have any number of rows, and keeps them when written again.
    const int32_t noCells[5] = {0, 0, 5000000, 0, 0};
    write_file(path, std::string(reinterpret_cast<const char*>(noCells), sizeof noCells));
    for (int round = 0; round < 2; ++round) {
        Dict t;
        ASSERT_EQ(0, ReadDictionary(path.c_str(), &t.d, &kNoLog)) << round;
        EXPECT_EQ(5000000, t.d.hash_h.dim_y);
        ASSERT_EQ(0, WriteDictionary(path.c_str(), &t.d, &kNoLog));
        EXPECT_EQ(20u, fs::file_size(path));
    }
}

TEST_F(DictionaryFile, FailuresLeaveMemoryAndFileAsTheyWere) {
    Dict d;
    make_small(d.d, 3, 3);
    set_cell(d.d.hash_h, 2, 2, {2, 0});
    ASSERT_EQ(0, WriteDictionary(path.c_str(), &d.d, &kNoLog));
    const std::string before = read_file(path);
    // The complete save tells how many writes there are, so the loop can fail them one at a time,
    // the first and the last included.
    const long writes = fp_write_calls();
    ASSERT_GT(writes, 20);
    d.d.form_id_info[0].width = 999;  // a change that a failed write must not publish
    for (long n = 1; n <= writes; ++n) {
        fp_fail_write_at(n);
        ASSERT_EQ(132, WriteDictionary(path.c_str(), &d.d, &kNoLog)) << n;
        ASSERT_EQ(before, read_file(path)) << n;
        EXPECT_FALSE(fs::exists(path + ".new"));
    }
    fp_fail_write_at(0);
    // A failed save leaves the caller's dictionary alone, the unsaved change included.
    EXPECT_EQ(999, d.d.form_id_info[0].width);
    // 130 is the answer for a file that cannot be opened, here because its folder does not exist;
    // 132 above is a failed write.
    EXPECT_EQ(130, WriteDictionary((root.path() + "/missing/AP_Form.dic").c_str(), &d.d, &kNoLog));
    EXPECT_EQ(3, d.d.form_id_num);
    Dict none;
    EXPECT_EQ(130, ReadDictionary((root.path() + "/missing.dic").c_str(), &none.d, &kNoLog));

    // Reading: every allocation failure gives 34 and keeps nothing.
    fp_fail_allocation_at(0);
    Dict ok;
    ASSERT_EQ(0, ReadDictionary(path.c_str(), &ok.d, &kNoLog));
    const long allocations = fp_allocation_calls();
    for (long n = 1; n <= allocations; ++n) {
        fp_fail_allocation_at(n);
        Dict t;
        ASSERT_EQ(34, ReadDictionary(path.c_str(), &t.d, &kNoLog)) << n;
        EXPECT_EQ(0, t.d.form_id_num);
        EXPECT_EQ(nullptr, t.d.hash_v.cells);
    }
    // With either of the first two allocations failing, no half-made dictionary may remain: the
    // cells are null and the dimensions 0.
    for (long n : {1, 2}) {
        fp_fail_allocation_at(n);
        Dict t;
        EXPECT_EQ(34, CreateDictionary(&t.d, 1024, &kNoLog));
        EXPECT_EQ(nullptr, t.d.hash_h.cells);
        EXPECT_EQ(0, t.d.hash_h.dim_x);
    }
    fp_fail_allocation_at(0);
    // Freeing resets the dimensions too, so the second free, in the destructor of ok, finds an
    // empty dictionary.
    FreeDictionary(&ok.d, &kNoLog);
    EXPECT_EQ(0, ok.d.hash_h.dim_x);
    EXPECT_EQ(0, ok.d.hash_v.dim_y);
}

TEST(Deletion, LaterFormsAndIndexesMoveDown) {
    Dict d, same;
    make_small(d.d, 3, 2);
    set_cell(d.d.hash_h, 0, 0, {2, 0, 1});
    set_cell(d.d.hash_v, 1, 1, {0});
    set_cell(d.d.hash_v, 0, 1, {1});
    ASSERT_EQ(0, DeleteFormDictionaryData(0, &d.d, &kNoLog));
    ASSERT_EQ(2, d.d.form_id_num);
    EXPECT_EQ(0, d.d.form_id_info[0].form_id);
    EXPECT_EQ(1, d.d.form_id_info[1].form_id);
    EXPECT_EQ(101, d.d.form_id_info[0].width);
    EXPECT_STREQ("uuid-2", d.d.form_id_info[1].uuid);
    // Deleting form 0 drops the 0, and 2 and 1 each move down by one: {2, 0, 1} becomes {1, 0},
    // order kept.
    EXPECT_EQ((std::vector<int32_t>{1, 0}), cell(d.d.hash_h, 0, 0));
    // Index 3 is cell (1, 1), whose only form was the deleted one; an emptied list becomes null.
    EXPECT_EQ(0, d.d.hash_v.cells[3].count);
    EXPECT_EQ(nullptr, d.d.hash_v.cells[3].forms);
    EXPECT_EQ((std::vector<int32_t>{0}), cell(d.d.hash_v, 0, 1));

    make_small(same.d, 4, 2);
    set_cell(same.d.hash_h, 1, 0, {3, 1, 2, 0});
    ASSERT_EQ(0, DeleteFormDictionaryData(2, &same.d, &kNoLog));
    // Only indexes above the deleted 2 change: 3 becomes 2, while 1 and 0 stay.
    EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), cell(same.d.hash_h, 1, 0));
    EXPECT_EQ(2, same.d.form_id_info[2].form_id);
    EXPECT_EQ(1, same.d.form_id_info[1].form_id);

    Dict ref;
    make_small(ref.d, 3, 2);
    set_cell(ref.d.hash_h, 1, 0, {3, 1, 2, 0});
    // One past the last index and one below the first; code 36 comes with no change.
    for (int bad : {3, -1}) {
        Dict t;
        make_small(t.d, 3, 2);
        set_cell(t.d.hash_h, 1, 0, {3, 1, 2, 0});
        EXPECT_EQ(36, DeleteFormDictionaryData(bad, &t.d, &kNoLog));
        expect_same(ref.d, t.d);
    }
    Dict one;
    make_small(one.d, 1, 2);
    set_cell(one.d.hash_v, 1, 1, {0});
    ASSERT_EQ(0, DeleteFormDictionaryData(0, &one.d, &kNoLog));
    EXPECT_EQ(0, one.d.form_id_num);
    EXPECT_EQ(nullptr, one.d.form_id_info);
    // Deleting the last form gives up the form array, but the tables keep their size.
    EXPECT_EQ(2, one.d.hash_v.dim_x);
    EXPECT_EQ(0, one.d.hash_v.cells[3].count);
}

TEST(Deletion, MemoryFailureOrUndoKeepsTheDictionary) {
    // Builds the same content on each call, so ref can stand for the state before the change.
    auto make = [](Dict& t) {
        make_small(t.d, 3, 2);
        set_cell(t.d.hash_h, 0, 0, {2, 0, 1});
        set_cell(t.d.hash_v, 1, 0, {1});
        set_cell(t.d.hash_v, 0, 1, {0});
    };
    Dict ref;
    make(ref);
    // No upper bound is needed: once n passes the number of allocations in a deletion, it succeeds
    // and the loop ends.
    for (long n = 1;; ++n) {
        Dict t;
        make(t);
        fp_fail_allocation_at(n);
        const int ec = DeleteFormDictionaryData(1, &t.d, &kNoLog);
        fp_fail_allocation_at(0);
        if (ec == 0) break;
        ASSERT_EQ(34, ec);
        expect_same(ref.d, t.d);
    }
    Dict t;
    make(t);
    DictionaryUndo undo;
    ASSERT_EQ(0, DeleteFormDictionaryData(1, &t.d, &kNoLog, &undo));
    EXPECT_EQ(2, t.d.form_id_num);
    UndoDictionaryChange(&t.d, &undo);
    expect_same(ref.d, t.d);
}

// ---- training -------------------------------------------------------------------------------

namespace {

// A grid of columns x rows cells at 300 dpi: with the frame lines, columns + rows + 6 long lines.
std::vector<uint8_t> grid_page(int columns, int rows) {
    FormCanvas c(1500, 1100);
    c.grid(100, 100, std::vector<int>(columns, 90), std::vector<int>(rows, 70), 2);
    return c.packed_dib24(300);
}

const BITMAPINFOHEADER* dib(const std::vector<uint8_t>& b) { return reinterpret_cast<const BITMAPINFOHEADER*>(b.data()); }

struct Training : ::testing::Test {
    Dict d;
    void SetUp() override { ASSERT_EQ(0, CreateDictionary(&d.d, 1024, &kNoLog)); }
    void TearDown() override { fp_fail_allocation_at(0); }
    // A negative wanted asks for a new form, whose id is then the current number of forms. wanted
    // is passed by address too, and r starts at -7 so that a reason left unset is recognisable.
    int train(const std::vector<uint8_t>& page, int wanted = -1, int* reason = nullptr, int minLines = 32,
              DictionaryUndo* undo = nullptr) {
        int r = -7;
        const int ec = TrainByRuledLine(dib(page), wanted < 0 ? d.d.form_id_num : wanted, &wanted, "the-uuid", &d.d,
                                        &kNoLog, &r, minLines, 9446, 10, undo);
        if (reason) *reason = r;
        return ec;
    }
};

int cells_holding(const PairHashTable& t, int form) {
    int n = 0;
    for (int i = 0; i < t.dim_x * t.dim_y; ++i)
        for (int k = 0; k < t.cells[i].count; ++k) n += t.cells[i].forms[k] == form;
    return n;
}

}  // namespace

TEST_F(Training, ThirtyTwoLongLinesMakeAFormThirtyOneDoNot) {
    Dict empty;
    ASSERT_EQ(0, CreateDictionary(&empty.d, 1024, &kNoLog));
    int reason = -1;
    // 13 + 12 + 6 = 31 lines, one below the default minimum of 32: the answer is 1 with reason 2,
    // and the dictionary stays as created.
    EXPECT_EQ(1, train(grid_page(13, 12), -1, &reason));
    EXPECT_EQ(2, reason);
    expect_same(empty.d, d.d);

    ASSERT_EQ(0, train(grid_page(13, 13), -1, &reason));
    EXPECT_EQ(0, reason);
    ASSERT_EQ(1, d.d.form_id_num);
    const FormInfo& f = d.d.form_id_info[0];
    EXPECT_EQ(0, f.form_id);
    EXPECT_EQ(1, f.count);
    EXPECT_EQ(1500, f.width);
    EXPECT_EQ(1100, f.height);
    EXPECT_EQ(32, f.long_line_count);
    EXPECT_EQ(16, f.long_h_count);
    EXPECT_STREQ("the-uuid", f.uuid);
    ASSERT_GT(f.line_count, 32);
    for (int i = 0; i < f.line_count; ++i) {
        EXPECT_EQ(1, f.lines[i].count);
        if (i) EXPECT_LE(f.lines[i - 1].y1, f.lines[i].y1);
    }
    // One pair of lines enters at most 9 x 9 = 81 cells, so a larger number proves that several
    // pairs went in.
    EXPECT_GT(cells_holding(d.d.hash_h, 0), 81);
    EXPECT_GT(cells_holding(d.d.hash_v, 0), 81);

    // A blank page has no line structure: 8, nothing changed.
    FormCanvas blank(600, 400);
    EXPECT_EQ(8, train(blank.packed_dib24(300), -1, &reason));
    EXPECT_EQ(1, d.d.form_id_num);
    EXPECT_EQ(1, d.d.form_id_info[0].count);
}

TEST_F(Training, PairsEnterTheNineByNineCellsAroundTheirKeys) {
    const RuledLine lh[2] = {line(100, 200, 1100, 200), line(100, 300, 1100, 300)};
    int wanted = 0;
    // The first half of the list holds the page's lines, here none, and the second half the long
    // lines, from which the pairs come. The last argument lowers the minimum to these two lines.
    ASSERT_EQ(0, fp_train_lines({nullptr, 0, nullptr, 0, lh, 2, nullptr, 0}, 11811, 1500, 1100, 0, &wanted, "u",
                                &d.d, &kNoLog, nullptr, 2));
    // A key k belongs to index k + 250, and the pair enters 4 cells to either side. Keys 0 and
    // -250 give column 250 and row 0, so columns 246 to 254 and, cut off at the edge, rows 0 to 4
    // are filled: 45 cells.
    for (int r = 0; r < 501; ++r)
        for (int c = 0; c < 501; ++c)
            ASSERT_EQ(r <= 4 && c >= 246 && c <= 254 ? 1 : 0, d.d.hash_h.cells[r * 501 + c].count) << r << "," << c;
    EXPECT_EQ(0, cells_holding(d.d.hash_v, 0));

    EXPECT_EQ(-250, fp_hash_key(0.0));  // lines with the same y1
    EXPECT_EQ(-250, fp_hash_key(0.1));
    EXPECT_EQ(0, fp_hash_key(1.0));
    // The expected keys fit 250 * log10(x), held within -250 and 250: for 2.0 that is 75.26 and so
    // 75, and for 0.1 it is -250.
    EXPECT_EQ(75, fp_hash_key(2.0));
    EXPECT_EQ(250, fp_hash_key(1e300));
    EXPECT_EQ(-250, fp_hash_key(1e-300));
    // Values without a real logarithm take the lowest key, and so does positive infinity, unlike
    // the large finite 1e300.
    for (double bad : std::initializer_list<double>{-1.0, NAN, INFINITY, -INFINITY}) EXPECT_EQ(-250, fp_hash_key(bad)) << bad;

    // Vertical pairs: column key from the x offset, row key from the lengths.
    const RuledLine lv[2] = {line(50, 0, 50, 100), line(150, 0, 150, 1000)};
    // The call can write the index it used back into wanted, so it is set anew before this one.
    wanted = 0;
    ASSERT_EQ(0, fp_train_lines({nullptr, 0, nullptr, 0, nullptr, 0, lv, 2}, 11811, 1500, 1100, 0, &wanted, "u",
                                &d.d, &kNoLog, nullptr, 2));
    // g = 0, l = 250: rows 496 to 500 only.
    EXPECT_EQ(45, cells_holding(d.d.hash_v, 0));
    EXPECT_EQ((std::vector<int32_t>{0}), cell(d.d.hash_v, 250, 500));
    EXPECT_EQ((std::vector<int32_t>{0}), cell(d.d.hash_v, 246, 496));
    EXPECT_EQ(1, d.d.form_id_num);  // the same index learned again
}

TEST_F(Training, SizeAt300DpiAndWhereTheFormGoes) {
    const RuledLine lh[2] = {line(0, 0, 10, 0), line(0, 5, 10, 5)};
    const PageLines lines{lh, 2, nullptr, 0, lh, 2, nullptr, 0};
    struct {
        LONG ppm;
        // 11811 pixels per metre are 300 dpi and leave 1700 x 2200 as it is; 7874 are 200 dpi, so
        // the factor is 1.5 and the size 2550 x 3300. 11800 still counts as 300 dpi, while 7799
        // gets the factor 3 of 3937.
        int w, h;
    } sizes[] = {{7874, 2550, 3300}, {11811, 1700, 2200}, {3937, 5100, 6600}, {11800, 1700, 2200}, {7799, 5100, 6600}};
    for (const auto& s : sizes) {
        int wanted = -1;
        ASSERT_EQ(0, fp_train_lines(lines, s.ppm, 1700, 2200, 9, &wanted, "u", &d.d, &kNoLog, nullptr, 2));
        const FormInfo& f = d.d.form_id_info[wanted];
        EXPECT_EQ(s.w, f.width) << s.ppm;
        EXPECT_EQ(s.h, f.height) << s.ppm;
        EXPECT_EQ(9, f.form_id);
    }
    ASSERT_EQ(5, d.d.form_id_num);
    // With five forms present, -1 appends at index 5; 10 lies past the end, so it then lands at 6
    // and leaves no gap.
    for (int wanted : {-1, 10}) {
        const int n = d.d.form_id_num;
        int w = wanted;
        ASSERT_EQ(0, fp_train_lines(lines, 11811, 10, 10, 3, &w, "new", &d.d, &kNoLog, nullptr, 2));
        EXPECT_EQ(n, w);
        EXPECT_EQ(n + 1, d.d.form_id_num);
        EXPECT_STREQ("new", d.d.form_id_info[n].uuid);
    }
    // An existing index is learned again: new lines and size, its UUID kept.
    int w = 1;
    const RuledLine one[1] = {line(0, 0, 30, 0)};
    ASSERT_EQ(0, fp_train_lines({one, 1, nullptr, 0, lh, 2, nullptr, 0}, 11811, 77, 88, 4, &w, "other", &d.d, &kNoLog,
                                nullptr, 2));
    EXPECT_EQ(1, w);
    EXPECT_EQ(7, d.d.form_id_num);
    EXPECT_EQ(77, d.d.form_id_info[1].width);
    EXPECT_EQ(1, d.d.form_id_info[1].line_count);
    EXPECT_EQ(4, d.d.form_id_info[1].form_id);
    EXPECT_STREQ("u", d.d.form_id_info[1].uuid);
}

TEST_F(Training, FailuresAndUndoLeaveTheDictionaryAsItWas) {
    const RuledLine lh[3] = {line(0, 0, 100, 0), line(0, 50, 80, 50), line(0, 90, 100, 90)};
    const RuledLine lv[2] = {line(0, 0, 0, 90), line(100, 0, 100, 90)};
    const PageLines lines{lh, 3, lv, 2, lh, 3, lv, 2};
    int w = -1;
    ASSERT_EQ(0, fp_train_lines(lines, 11811, 100, 100, 0, &w, "first", &d.d, &kNoLog, nullptr, 2));
    Dict ref;
    ASSERT_EQ(0, CreateDictionary(&ref.d, 1024, &kNoLog));
    w = -1;
    ASSERT_EQ(0, fp_train_lines(lines, 11811, 100, 100, 0, &w, "first", &ref.d, &kNoLog, nullptr, 2));

    const RuledLine other[2] = {line(0, 0, 100, 0), line(0, 30, 60, 30)};
    const PageLines second{other, 2, nullptr, 0, other, 2, lv, 2};
    // Appending (-1) and learning form 0 again (0) change different parts, and both have to be
    // taken back in full.
    for (int wanted : {-1, 0}) {
        for (long n = 1;; ++n) {
            fp_fail_allocation_at(n);
            w = wanted;
            const int ec = fp_train_lines(second, 11811, 100, 100, 1, &w, "second", &d.d, &kNoLog, nullptr, 2);
            fp_fail_allocation_at(0);
            if (ec == 0) {
                // Success only after n = 80 means that at least 80 allocations were failed one by
                // one before it.
                ASSERT_GT(n, 80);
                break;
            }
            ASSERT_EQ(34, ec) << n;
            expect_same(ref.d, d.d);
        }
        DictionaryUndo undo;
        UndoDictionaryChange(&d.d, &undo);  // nothing open: no effect
        // The last round succeeded; take it back through a fresh change.
        FreeDictionary(&d.d, &kNoLog);
        ASSERT_EQ(0, CreateDictionary(&d.d, 1024, &kNoLog));
        w = -1;
        ASSERT_EQ(0, fp_train_lines(lines, 11811, 100, 100, 0, &w, "first", &d.d, &kNoLog, nullptr, 2));
        w = wanted;
        ASSERT_EQ(0, fp_train_lines(second, 11811, 100, 100, 1, &w, "second", &d.d, &kNoLog, nullptr, 2, &undo));
        UndoDictionaryChange(&d.d, &undo);
        expect_same(ref.d, d.d);
    }
    // A committed change stays.
    DictionaryUndo undo;
    w = -1;
    ASSERT_EQ(0, fp_train_lines(second, 11811, 100, 100, 1, &w, "second", &d.d, &kNoLog, nullptr, 2, &undo));
    CommitDictionaryChange(&undo);
    // The undo in the loop left d with one form, so the committed one makes two.
    EXPECT_EQ(2, d.d.form_id_num);
}

TEST_F(Training, ExtractionFailuresLeaveTheDictionary) {
    FormCanvas c(600, 450);
    c.grid(60, 60, {160, 160, 160}, {110, 110, 110}, 2);
    const std::vector<uint8_t> page = c.packed_dib24(300);
    ASSERT_EQ(0, train(page, -1, nullptr, 2));
    Dict ref;
    ASSERT_EQ(0, CreateDictionary(&ref.d, 1024, &kNoLog));
    int w = -1;
    // Makes the same call as train does on an empty dictionary, so ref equals d after the first
    // training.
    ASSERT_EQ(0, TrainByRuledLine(dib(page), 0, &w, "the-uuid", &ref.d, &kNoLog, nullptr, 2, 9446, 10));
    // Fails allocations 1 to 60 one after another, then 97, 134 and so on in steps of 37, which
    // keeps the number of extractions down.
    for (long n = 1;; n += n < 60 ? 1 : 37) {
        fp_fail_allocation_at(n);
        const int ec = train(page, -1, nullptr, 2);
        fp_fail_allocation_at(0);
        if (ec == 0) break;
        // Out of memory, or the reduced page not made (54); never a page without lines.
        ASSERT_TRUE(ec == 34 || ec == 54) << ec << " at " << n;
        expect_same(ref.d, d.d);
    }
}
