// Line correspondence, form recognition, thresholds, judges and the page conversion,
// through the static library.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include "formrec_support.h"
#include "win32/memory.h"

using formtest::FormCanvas;

namespace {

const LogContext kNoLog{0, 0, 0};

// The last argument equals the true length only for horizontal and vertical lines. For a slanted
// one it is the sum of both differences: (0,0)-(700,10) gives 710.
RuledLine line(double x1, double y1, double x2, double y2) { return make_line(x1, y1, x2, y2, fabs(x2 - x1 + y2 - y1)); }

// Receives the outputs of one correspondence call and frees the list. The start values tell apart
// a call that wrote nothing (marker and -1) from one that found no pairs (null and 0).
struct Pairs {
    LinePair* list = reinterpret_cast<LinePair*>(1);  // untouched marker
    int count = -1;
    ~Pairs() {
        // The marker is not a heap address, so it must never reach free. A null list may, since
        // free ignores it.
        if (list != reinterpret_cast<LinePair*>(1)) free(list);
    }
    std::vector<std::pair<int, int>> pairs() const {
        std::vector<std::pair<int, int>> out;
        for (int i = 0; i < count; ++i) out.push_back({list[i].dict_index, list[i].page_index});
        return out;
    }
};

using Fn = decltype(&Correspond_lines_HV);

// Calls either implementation with the dictionary side first and the page side second. The long
// lines serve as references, and direction says whether horizontal (1) or vertical (2) ones are
// used. Mode 4 selects the coarse grid, and rate sets how soon misses end an alignment.
int run(Fn fn, const std::vector<RuledLine>& form, const std::vector<RuledLine>& formLong,
        const std::vector<RuledLine>& page, const std::vector<RuledLine>& pageLong, double rate, Pairs& out,
        int direction = 1, int mode = 0, int limit = 30) {
    return fn(static_cast<int>(form.size()), form.data(), static_cast<int>(formLong.size()), formLong.data(),
              static_cast<int>(page.size()), page.data(), static_cast<int>(pageLong.size()), pageLong.data(),
              direction, mode, limit, rate, &out.list, &out.count, nullptr);
}

// Reference (0,0)-(1000,0): a unit of ten pixels. Form line k has its midpoint in cell
// (50, 10 + 2k); page lines far to the right find nothing.
RuledLine form_line(int k) { return line(450, 100 + 20 * k, 550, 100 + 20 * k); }
// The midpoint lies at x = 9000, cell 900, while the form lines sit in cell 50. Even the search of
// neighbouring cells cannot reach it.
RuledLine far_line(int t) { return line(8950, 100 + 20 * t, 9050, 100 + 20 * t); }

}  // namespace

TEST(Correspondence, GridCoordinatesOfAMidpoint) {
    // Reference (100, 200)-(600, 200), length 500; midpoint (350, 450).
    EXPECT_EQ(50, fp_relative(350, 100, 100.0, 500));
    // Both axes follow offset * scale / length: (450 - 200) * 100 / 500 = 50.
    EXPECT_EQ(50, fp_relative(450, 200, 100.0, 500));
    // 250 * 33.33 / 500 is 16.67, and the cell is 16: the fraction is dropped, not rounded.
    EXPECT_EQ(16, fp_relative(350, 100, 100.0 / 3.0, 500));
    EXPECT_EQ(16, fp_relative(450, 200, 100.0 / 3.0, 500));
    std::vector<ReferenceEntry> refs;
    const RuledLine longs[3] = {line(100, 200, 600, 200), line(0, 0, 0, 900), line(0, 0, 700, 10)};
    // Direction 1 counts the two horizontal lines. The vertical one stays in the list with length
    // 1, and the entries are ordered by falling length, so index leads back to the input position.
    EXPECT_EQ(2, fp_reference_entries(longs, 3, 1, refs));
    // line() handed over 710 for this slanted line, so 700 shows that the entry takes the extent
    // in x and not the length field.
    EXPECT_EQ(700, refs[0].length);
    EXPECT_EQ(2, refs[0].index);
    EXPECT_EQ(500, refs[1].length);
    EXPECT_EQ(1, refs[2].length);  // not of the direction
    // NaN and values beyond the range must still give a usable integer, because converting them
    // directly to int is undefined in C++.
    EXPECT_EQ(0, fp_coord(NAN));
    EXPECT_EQ(1 << 29, fp_coord(1e300));

    // Both implementations put a line at (350, 450) into the cell of a dictionary line there.
    const std::vector<RuledLine> ref{line(100, 200, 600, 200)};
    const std::vector<RuledLine> form{line(300, 450, 400, 450)};
    for (Fn fn : {Correspond_lines_HV, Correspond_lines_HVEX})
        for (int mode : {0, 4}) {
            Pairs p;
            ASSERT_EQ(0, run(fn, form, ref, form, ref, 0.0, p, 1, mode));
            EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), p.pairs());
        }
}

TEST(Correspondence, MissBudgetsStopTheScanOfAnAlignment) {
    const std::vector<RuledLine> ref{line(0, 0, 1000, 0)};
    std::vector<RuledLine> form, page;
    for (int k = 0; k < 40; ++k) form.push_back(form_line(k));
    // 39 misses, a pair, the 40th miss, then nine pairs.
    for (int t = 0; t < 39; ++t) page.push_back(far_line(t));
    // This match has page index 39, right after the 39 misses. The later matches have indices 41
    // to 49, behind the miss at index 40.
    page.push_back(form_line(0));
    page.push_back(far_line(40));
    for (int k = 1; k < 10; ++k) page.push_back(form_line(k));
    ASSERT_EQ(50u, page.size());
    for (Fn fn : {Correspond_lines_HV, Correspond_lines_HVEX}) {
        Pairs stopped, full, first;
        // Rate 0.25: budgets 30 and 37, so the 40th miss (more than 39) stops the scan.
        ASSERT_EQ(0, run(fn, form, ref, page, ref, 0.25, stopped));
        // The pair found before the stop is kept. Only the nine matches after the 40th miss are
        // lost.
        EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 39}}), stopped.pairs());
        ASSERT_EQ(0, run(fn, form, ref, page, ref, 0.0, full));
        // With rate 0.0 the 40 misses do not end the scan, so the pair at index 39 and the nine
        // after it are all found.
        EXPECT_EQ(10, full.count);
        // Rate 1.0: the first miss stops every alignment.
        const std::vector<RuledLine> refs{line(0, 0, 1000, 0), line(0, 0, 1000, 0)};
        // The page starts with far_line(0), a miss under either reference, so no alignment gets as
        // far as its first pair.
        ASSERT_EQ(0, run(fn, form, refs, page, refs, 1.0, first));
        EXPECT_EQ(0, first.count);
        // Finding no pair is a success: the status is 0 and the list is set to null, no longer the
        // marker.
        EXPECT_EQ(nullptr, first.list);
    }
}

TEST(Correspondence, RivalsForOneDictionaryLine) {
    const std::vector<RuledLine> ref{line(0, 0, 1000, 0)};
    const std::vector<RuledLine> form{form_line(0)};
    // Equal distances: the earlier assignment stays under _HV, the later wins under _HVEX.
    const std::vector<RuledLine> twins{form_line(0), form_line(0)};
    Pairs hv, ex;
    ASSERT_EQ(0, run(Correspond_lines_HV, form, ref, twins, ref, 0.0, hv));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), hv.pairs());
    ASSERT_EQ(0, run(Correspond_lines_HVEX, form, ref, twins, ref, 0.0, ex));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1}}), ex.pairs());
    // The nearer one wins under both.
    const std::vector<RuledLine> nearer{line(440, 100, 560, 100), form_line(0)};
    // The first page line has the same midpoint but ends 10 pixels off on either side. The exact
    // one stands second, so under _HV it cannot win merely by coming first.
    for (Fn fn : {Correspond_lines_HV, Correspond_lines_HVEX}) {
        Pairs p;
        ASSERT_EQ(0, run(fn, form, ref, nearer, ref, 0.0, p));
        EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1}}), p.pairs());
    }
    // A page line whose cell is empty: any of the eight neighbours on the fine grid, only
    // the one up and to the left on the coarse grid.
    const std::vector<RuledLine> below{line(450, 110, 550, 110)};  // one cell down
    const std::vector<RuledLine> diagonal{line(475, 130, 575, 130)};  // coarse cell one right, one down
    // A second line far left keeps the coarse neighbour from being clamped onto the cell.
    const std::vector<RuledLine> wide{form_line(0), line(0, 100, 10, 100)};
    Pairs fine, coarseBelow, coarseDiag;
    // The page midpoint (500, 110) falls into fine cell (50, 11), and the form line is in (50,
    // 10), a direct neighbour.
    ASSERT_EQ(0, run(Correspond_lines_HV, form, ref, below, ref, 0.0, fine));
    EXPECT_EQ(1, fine.count);
    // On the coarse grid the page midpoint (525, 130) is in cell (17, 4) and the form line in (16,
    // 3), which is the neighbour up and to the left.
    ASSERT_EQ(0, run(Correspond_lines_HV, wide, ref, diagonal, ref, 0.0, coarseDiag, 1, 4));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), coarseDiag.pairs());
    // Midpoint (500, 130) gives coarse cell (16, 4), whose upper left neighbour is (15, 3). The
    // form line in (16, 3) is directly above and is not looked up.
    ASSERT_EQ(0, run(Correspond_lines_HV, wide, ref, std::vector<RuledLine>{line(450, 130, 550, 130)}, ref, 0.0,
                     coarseBelow, 1, 4));
    EXPECT_EQ(0, coarseBelow.count);
}

TEST(Correspondence, LongerLineTakesASharedCell) {
    const std::vector<RuledLine> ref{line(0, 0, 1000, 0)};
    // Same midpoint: the second is longer in x, the first has the larger length field.
    RuledLine a = line(480, 100, 520, 100), b = line(470, 100, 530, 100);
    a.length = 500;
    const std::vector<RuledLine> form{a, b};
    const std::vector<RuledLine> page{b};
    Pairs fine, coarse;
    // The fine grid ranks by extent in x: 60 for b against 40 for a, so index 1 holds the cell.
    ASSERT_EQ(0, run(Correspond_lines_HV, form, ref, page, ref, 0.0, fine));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{1, 0}}), fine.pairs());
    // The coarse grid ranks by the length field: 500 for a against 60 for b, so index 0 holds the
    // cell although a is the shorter line.
    ASSERT_EQ(0, run(Correspond_lines_HV, form, ref, page, ref, 0.0, coarse, 1, 4));
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 0}}), coarse.pairs());
}

TEST(Correspondence, OtherDirectionOnlyGivesNoListAndFailuresGive34) {
    const std::vector<RuledLine> vertical{line(0, 0, 0, 1000)};
    const std::vector<RuledLine> lines{form_line(0)};
    for (Fn fn : {Correspond_lines_HV, Correspond_lines_HVEX}) {
        Pairs p;
        // The only references are vertical, so direction 1 has nothing to align by. That counts as
        // an empty result, not as an error.
        ASSERT_EQ(0, run(fn, lines, vertical, lines, vertical, 0.0, p, 1));
        EXPECT_EQ(0, p.count);
        EXPECT_EQ(nullptr, p.list);
    }
    // A page equal to the form: every line paired; each failed allocation gives 34 and
    // leaves the outputs alone.
    FormCanvas c(1500, 1100);
    c.grid(100, 100, {90, 120, 90, 200, 90, 150}, {70, 100, 70, 140, 70}, 2);
    fptest::LineLists x;
    ASSERT_EQ(0, x.extract(c.packed_dib24(300), 9446));
    // The vectors copy the lines, horizontal ones first and vertical ones after them. The arrays
    // themselves stay with x, which frees them.
    std::vector<RuledLine> all(x.dh, x.dh + x.ndh), longs(x.lh, x.lh + x.nlh);
    all.insert(all.end(), x.dv, x.dv + x.ndv);
    longs.insert(longs.end(), x.lv, x.lv + x.nlv);
    for (Fn fn : {Correspond_lines_HV, Correspond_lines_HVEX})
        for (int dir : {1, 2}) {
            Pairs p;
            ASSERT_EQ(0, run(fn, all, longs, all, longs, 0.0, p, dir));
            // The direction only chooses the references. Lines of both directions are paired
            // through them, so the count covers the whole list.
            EXPECT_EQ(static_cast<int>(all.size()), p.count);
            for (int i = 0; i < p.count; ++i) EXPECT_EQ(p.list[i].dict_index, p.list[i].page_index);
            bool succeeded = false;
            // Makes the first allocation fail, then the second, and so on, until n lies beyond the
            // last one and the call succeeds. The bound of 64 only keeps the loop finite, and the
            // check after it catches reaching that bound.
            for (long n = 1; !succeeded && n < 64; ++n) {
                Pairs q;
                fp_fail_allocation_at(n);
                const int ec = run(fn, all, longs, all, longs, 0.0, q, dir);
                // Switches the injected failure off before anything is checked. A failed ASSERT
                // leaves the test at once and would otherwise leave it armed for later code.
                fp_fail_allocation_at(0);
                if (ec == 0) {
                    succeeded = true;
                    EXPECT_EQ(p.count, q.count);
                } else {
                    ASSERT_EQ(34, ec);
                    EXPECT_EQ(-1, q.count);
                }
            }
            EXPECT_TRUE(succeeded);
        }
}

// ---- form recognition ---------------------------------------------------------------------

namespace {

// Owns a dictionary for one test. The constructor uses EXPECT because ASSERT returns from the
// function, which gtest does not support in constructors.
struct Dict {
    FormDictionary d{};
    Dict() { EXPECT_EQ(0, CreateDictionary(&d, 1024, &kNoLog)); }
    ~Dict() { FreeDictionary(&d, &kNoLog); }
};

// Ten long horizontal lines 100 apart, also the form's lines.
std::vector<RuledLine> ten_lines() {
    std::vector<RuledLine> v;
    for (int k = 0; k < 10; ++k) v.push_back(line(100, 100 + 100 * k, 1100, 100 + 100 * k));
    return v;
}

// Adds one form whose lines all count as long, since the same array is passed twice, and which has
// no vertical lines. The id and the uuid both come from form_id_num before the call, so the first
// form is 0 with "uuid-0".
void train(Dict& d, const std::vector<RuledLine>& lh, int width = 1500, int height = 1100) {
    int wanted = -1;
    const PageLines lines{lh.data(), static_cast<int>(lh.size()), nullptr, 0, lh.data(), static_cast<int>(lh.size()),
                          nullptr, 0};
    char uuid[40];
    snprintf(uuid, sizeof uuid, "uuid-%d", d.d.form_id_num);
    // ASSERT in a helper only leaves the helper. After a failure here the calling test still runs
    // on.
    ASSERT_EQ(0, fp_train_lines(lines, 11811, width, height, d.d.form_id_num, &wanted, uuid, &d.d, &kNoLog, nullptr, 1));
}

// Holds the ten result entries and the judge of one recognition. The ids start at -99 and the
// judge at -5, so a test can see which of them the call wrote.
struct Recognition {
    FormMatch results[10];
    int judge = -5;
    Recognition() {
        // The clearing has to come before the loop, or it would wipe the -99 marks.
        memset(results, 0, sizeof results);
        for (FormMatch& m : results) m.form_id = -99;
    }
    int run(const Dict& d, const std::vector<RuledLine>& lh, double thin = 0.5, double skip = 0.75, int minLines = 1,
            double margin = 0.0, int width = 1500) {
        const PageLines lines{lh.data(), static_cast<int>(lh.size()), nullptr, 0, lh.data(), static_cast<int>(lh.size()),
                              nullptr, 0};
        // The result count of 10 must match the size of results, because the call writes that many
        // entries when the dictionary has enough forms.
        return fp_recognise_lines(lines, 11811, width, 1100, nullptr, &d.d, 10, results, margin, &kNoLog, 0.06, 7, 1,
                                  0, minLines, &judge, 30, thin, skip);
    }
    // No match is reported as one written entry: id -1, certainty 0 and the uuid of all f. The
    // second entry must keep its mark.
    void expect_no_form() const {
        EXPECT_EQ(-1, results[0].form_id);
        EXPECT_EQ(0.0, results[0].certainty);
        EXPECT_STREQ("ffffffff-ffff-ffff-ffff-ffffffffffff", results[0].uuid);
        EXPECT_EQ(-99, results[1].form_id);
    }
};

}  // namespace

TEST(Recognition, TooFewLinesAndAnEmptyDictionary) {
    Dict empty, one;
    train(one, ten_lines());
    Recognition few;
    // Ten lines against a minimum of 11 give status 8, although the form in the dictionary is
    // identical to the page.
    EXPECT_EQ(8, few.run(one, ten_lines(), 0.5, 0.75, 11));
    EXPECT_EQ(11, few.judge);
    few.expect_no_form();
    Recognition none;
    // An empty dictionary is no error: the status and the judge are 0, and only the first entry
    // says that nothing matched.
    EXPECT_EQ(0, none.run(empty, ten_lines()));
    EXPECT_EQ(0, none.judge);
    none.expect_no_form();
}

TEST(Recognition, PaperSizeBounds) {
    int wd, wu, hd, hu;
    ASSERT_TRUE(fp_paper_bounds(10, 11811, 2480, 3508, &wd, &wu, &hd, &hu));
    // Ten percent either way of 2480: 0.9 * 2480 = 2232 and 1.1 * 2480 = 2728.
    EXPECT_EQ(2232, wd);
    EXPECT_EQ(2728, wu);
    ASSERT_TRUE(fp_paper_bounds(10, 7874, 1654, 2339, &wd, &wu, &hd, &hu));
    // The bounds are in pixels at 11811 per metre. A page at 7874 is scaled by 1.5 first: 1654
    // becomes 2481, and 90 and 110 percent of that are 2232.9 and 2729.1, rounded to 2233 and
    // 2729.
    EXPECT_EQ(2233, wd);
    EXPECT_EQ(2729, wu);
    EXPECT_FALSE(fp_paper_bounds(0, 11811, 2480, 3508, &wd, &wu, &hd, &hu));
    EXPECT_FALSE(fp_paper_bounds(51, 11811, 2480, 3508, &wd, &wu, &hd, &hu));

    // A form of 1500 px is outside the bounds of a 2480 px page and is not matched.
    Dict d;
    train(d, ten_lines());
    Recognition in, out;
    // The same lines are used in both runs, so only the page width decides. For 1500 the bounds
    // are 1350 to 1650, for 2480 they are 2232 to 2728.
    ASSERT_EQ(0, in.run(d, ten_lines(), 0.5, 0.75, 1, 10.0, 1500));
    EXPECT_GT(in.results[0].certainty, 0.5);
    ASSERT_EQ(0, out.run(d, ten_lines(), 0.5, 0.75, 1, 10.0, 2480));
    EXPECT_EQ(0.0, out.results[0].certainty);
}

TEST(Recognition, SkipRateAndThinLongLineRate) {
    Dict d;
    train(d, ten_lines());
    Recognition same;
    ASSERT_EQ(0, same.run(d, ten_lines()));
    EXPECT_EQ(0, same.results[0].form_id);
    EXPECT_STREQ("uuid-0", same.results[0].uuid);
    EXPECT_DOUBLE_EQ(1.0, same.results[0].certainty);  // all rates 1: 4 / 4
    Recognition skipped;
    ASSERT_EQ(0, skipped.run(d, ten_lines(), 0.5, 1.0));
    // With a skip rate of 1.0 even the identical page scores 0, while the call itself still
    // returns 0.
    EXPECT_EQ(0.0, skipped.results[0].certainty);

    // Rate 0.5: a 10-long-line form is rejected against 4 page long lines, not against 5.
    const std::vector<RuledLine> all = ten_lines();
    Recognition four, five;
    // The form has 10 long lines and the rate is 0.5, so a page needs 5. Four fall short and five
    // are just enough.
    ASSERT_EQ(0, four.run(d, std::vector<RuledLine>(all.begin(), all.begin() + 4)));
    EXPECT_EQ(0.0, four.results[0].certainty);
    ASSERT_EQ(0, five.run(d, std::vector<RuledLine>(all.begin(), all.begin() + 5)));
    // Recall 0.5, precision 1: 4 * 0.25 / 3.
    EXPECT_NEAR(1.0 / 3.0, five.results[0].certainty, 1e-12);
    Recognition never;
    ASSERT_EQ(0, never.run(d, std::vector<RuledLine>(all.begin(), all.begin() + 4), 1.0));
    // With the thin rate at 1.0 the four lines are scored. The value is 4 * product / sum of four
    // rates: recall 0.4 and precision 1, each counted for all lines and for long lines, give 4 *
    // 0.16 / 2.8.
    EXPECT_NEAR(4 * 0.16 / 2.8, never.results[0].certainty, 1e-12);
}

TEST(Recognition, ResultCountLimitsTheEntriesWritten) {
    Dict twelve, three;
    for (int i = 0; i < 12; ++i) train(twelve, ten_lines());
    for (int i = 0; i < 3; ++i) train(three, ten_lines());
    Recognition a, b;
    ASSERT_EQ(0, a.run(twelve, ten_lines()));
    // Twelve forms match but only ten entries exist, so the list is cut at the result count.
    for (int i = 0; i < 10; ++i) EXPECT_NE(-99, a.results[i].form_id) << i;
    ASSERT_EQ(0, b.run(three, ten_lines()));
    for (int i = 0; i < 3; ++i) EXPECT_NE(-99, b.results[i].form_id) << i;
    for (int i = 3; i < 10; ++i) EXPECT_EQ(-99, b.results[i].form_id) << i;
    // Ranked by certainty: the first is a form matched in full.
    EXPECT_DOUBLE_EQ(1.0, b.results[0].certainty);
    // Failed allocations give 34 and no entries.
    for (long n = 1; n < 4; ++n) {
        Recognition c;
        fp_fail_allocation_at(n);
        const int ec = c.run(three, ten_lines());
        fp_fail_allocation_at(0);
        EXPECT_EQ(34, ec);
        // The mark is still there, so a failed call does not even write the entry that stands for
        // no match.
        EXPECT_EQ(-99, c.results[0].form_id);
    }
}

// ---- thresholds, judges, page conversion ----------------------------------------------------

TEST(Thresholds, DefaultsAndTheAddModeSlice) {
    // The settings are shared by the whole process, so they are loaded anew before the defaults
    // are checked.
    LoadSettingsFrom("");
    const Thresholds t = fp_thresholds(1, 2);
    EXPECT_DOUBLE_EQ(0.004, t.vth);
    EXPECT_DOUBLE_EQ(0.06, t.ok);
    EXPECT_DOUBLE_EQ(0.006, t.band_top);
    EXPECT_DOUBLE_EQ(0.5, t.thin_rate);
    EXPECT_EQ(30, t.long_limit);
    // Sensitivities outside the known range, here 7 and -1, fall back to 2 in both modes.
    EXPECT_EQ(2, fp_thresholds(1, 7).sensitivity);
    EXPECT_EQ(2, fp_thresholds(0, -1).sensitivity);
    EXPECT_DOUBLE_EQ(0.0004, fp_thresholds(1, 0).vth);
    EXPECT_DOUBLE_EQ(0.3, fp_thresholds(1, 4).thin_rate);

    // A lower AddFormCertaintySlice is raised at the first add call and stays raised.
    fp_settings().form_certainty_slice = 0.2;
    fp_settings().add_form_certainty_slice = 0.1;
    EXPECT_DOUBLE_EQ(0.1, fp_settings().add_form_certainty_slice);
    fp_thresholds(1, 2);
    EXPECT_DOUBLE_EQ(0.1, fp_settings().add_form_certainty_slice);
    // The first argument 0 means add mode. This call lifts the slice from 0.1 to 0.2 and writes it
    // back to the shared settings, which the scan call before it did not do.
    EXPECT_DOUBLE_EQ(0.2, fp_thresholds(0, 2).vth);
    EXPECT_DOUBLE_EQ(0.2, fp_settings().add_form_certainty_slice);
    fp_settings().form_certainty_slice = 0.0;
    EXPECT_DOUBLE_EQ(0.01, fp_thresholds(1, 2).vth);
    // Undoes the changes above, which would otherwise carry over into the thresholds of later
    // tests.
    LoadSettingsFrom("");
}

TEST(Thresholds, JudgesAtTheEdges) {
    LoadSettingsFrom("");
    CExtractEngine engine{"C:\\lib\\FieldPicker.dll"};
    const Thresholds t = fp_thresholds(1, 2);
    // Judges one match with the given certainty. rec is the status of the recognition before it,
    // and incoming is the judge that step left behind, which the call may keep or replace.
    auto judge_of = [&](double certainty, bool scan, int rec, int incoming, TagInfo* tag, int* ec) {
        FormMatch m{};
        m.form_id = certainty > 0 ? 0 : -1;
        m.certainty = certainty;
        int32_t judge = incoming;
        *ec = fp_judge_result(rec, m, t, scan, &engine, nullptr, &judge, tag, &kNoLog);
        return judge;
    };
    TagInfo tag{};
    int ec = -9;
    EXPECT_EQ(21, judge_of(0.004, true, 0, 0, &tag, &ec));  // exactly vth
    EXPECT_EQ(0, ec);
    // The match came in with form id 0, but a certainty not above vth turns it into an unknown
    // form, and the tag gets the placeholder names.
    EXPECT_EQ(-1, tag.form_id);
    EXPECT_EQ(-2, tag.color_id);
    EXPECT_EQ(-2, tag.profile_no);
    EXPECT_STREQ("ffffffff-ffff-ffff-ffff-ffffffffffff", tag.uuid);
    EXPECT_EQ(std::u16string(u"Unknown Form"), tag.form_name);
    EXPECT_EQ(std::u16string(u"ForOthers"), tag.profile_name);
    // Accepted without a keyword entry: 36, no names.
    EXPECT_EQ(22, judge_of(0.005, true, 0, 0, &tag, &ec));
    EXPECT_EQ(36, ec);
    EXPECT_EQ(0, tag.form_id);
    EXPECT_EQ(-1, tag.color_id);
    // The tag is reused from the call above, so null here shows that the old "Unknown Form" was
    // cleared.
    EXPECT_EQ(nullptr, tag.form_name);
    // The band for 22 lies above 0.004 and below 0.006. Its upper edge already counts as a clear
    // match.
    EXPECT_EQ(0, judge_of(0.006, true, 0, 0, &tag, &ec));
    // Add mode: too few lines keeps 11, else 0; an error code gives judge 1.
    EXPECT_EQ(11, judge_of(0.0, false, 8, 11, &tag, &ec));
    EXPECT_EQ(8, ec);
    EXPECT_EQ(0, judge_of(0.0, false, 0, 5, &tag, &ec));
    // The same input as in add mode gives 21 when scanning: too few lines then simply means an
    // unknown form.
    EXPECT_EQ(21, judge_of(0.0, true, 8, 11, &tag, &ec));
    // An error status outranks the certainty: 0.5 would be a clear match, yet the judge is 1 and
    // the code 34 is passed on.
    EXPECT_EQ(1, judge_of(0.5, true, 34, 0, &tag, &ec));
    EXPECT_EQ(34, ec);
}

namespace {

// Owns the memory handle of a converted page and keeps it locked while the test reads it. h must
// stay declared before hd, because members are initialised in that order and hd is made from h.
struct Converted {
    HGLOBAL h;
    const BITMAPINFOHEADER* hd;
    explicit Converted(const ImageRecord& r) : h(ConvertDIB(&r)), hd(h ? static_cast<BITMAPINFOHEADER*>(GlobalLock(h)) : nullptr) {}
    ~Converted() {
        // The block is unlocked before it is freed. A refused conversion has a null handle and
        // needs neither.
        if (h) GlobalUnlock(h), GlobalFree(h);
    }
    // A 24-bit DIB without colour table has its pixels directly after the header.
    const uint8_t* bits() const { return reinterpret_cast<const uint8_t*>(hd + 1); }
};

ImageRecord record(uint8_t* data, int bits, int w, int h, int bpl, int dpi = 300) {
    ImageRecord r{};
    r.data = data;
    r.bits_per_pixel = bits;
    r.width = w;
    r.height = h;
    r.bytes_per_line = bpl;
    r.x_resolution = r.y_resolution = dpi;
    return r;
}

}  // namespace

TEST(ConvertDib, TwentyFourBitRowsAndHeader) {
    uint8_t data[18];
    for (int i = 0; i < 18; ++i) data[i] = static_cast<uint8_t>(i + 1);
    Converted c(record(data, 24, 3, 2, 9));
    ASSERT_NE(nullptr, c.hd);
    EXPECT_EQ(40u, c.hd->biSize);
    EXPECT_EQ(3, c.hd->biWidth);
    EXPECT_EQ(2, c.hd->biHeight);
    EXPECT_EQ(24, c.hd->biBitCount);
    // Three pixels take 9 bytes, padded to 12 because DIB rows end on a multiple of four. Two rows
    // make 24.
    EXPECT_EQ(24u, c.hd->biSizeImage);
    // 300 dots per inch divided by 0.0254 metres per inch is 11811.02, stored without the
    // fraction.
    EXPECT_EQ(11811, c.hd->biXPelsPerMeter);
    EXPECT_EQ(0u, c.hd->biClrUsed);
    // A positive height means that the bottom row comes first, and each pixel is stored blue,
    // green, red: source bytes 10, 11, 12 become 12, 11, 10.
    const uint8_t row0[12] = {12, 11, 10, 15, 14, 13, 18, 17, 16, 0, 0, 0};  // the second source row
    const uint8_t row1[12] = {3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0};
    EXPECT_EQ(0, memcmp(row0, c.bits(), 12));
    EXPECT_EQ(0, memcmp(row1, c.bits() + 12, 12));
    Converted low(record(data, 24, 3, 2, 9, 200));
    EXPECT_EQ(7874, low.hd->biXPelsPerMeter);
}

TEST(ConvertDib, OneAndEightBitPagesBecomeTwentyFourBit) {
    uint8_t bw[2] = {0xA0, 0x00};  // 1 0 1 0 0 0 0 0 | 0...
    Converted one(record(bw, 1, 9, 1, 2));
    ASSERT_NE(nullptr, one.hd);
    EXPECT_EQ(24, one.hd->biBitCount);
    EXPECT_EQ(28u, one.hd->biSizeImage);
    const uint8_t* p = one.bits();
    // A set bit is black, so pixels 0 and 2 become 0 and the rest 255. The ninth pixel comes from
    // the second byte.
    for (int x = 0; x < 9; ++x) EXPECT_EQ(x == 0 || x == 2 ? 0 : 255, p[3 * x]) << x;
    uint8_t grey[4] = {0, 100, 200, 255};
    // The fourth byte of the source row is padding. Its 255 must not show up in the output, where
    // the row ends in zeros.
    Converted eight(record(grey, 8, 3, 1, 4));
    ASSERT_NE(nullptr, eight.hd);
    const uint8_t row[12] = {0, 0, 0, 100, 100, 100, 200, 200, 200, 0, 0, 0};
    EXPECT_EQ(0, memcmp(row, eight.bits(), 12));
}

TEST(ConvertDib, RefusesWhatCannotBeRead) {
    uint8_t data[64] = {};
    // Apart from missing data, empty sizes and unsupported depths, two rows are too short: 8 bytes
    // for three 24-bit pixels, and 1 byte for nine 1-bit pixels. In the last entry height times
    // bytes per line is 2^32, which does not fit into 32 bits.
    const ImageRecord bad[] = {
        record(nullptr, 24, 3, 2, 9), record(data, 24, 0, 2, 9),  record(data, 24, 3, -1, 9),
        record(data, 24, 3, 2, 8),    record(data, 1, 9, 1, 1),   record(data, 4, 3, 2, 9),
        record(data, 32, 3, 2, 12),   record(data, 24, 1, 0x10000, 0x10000),
    };
    for (const ImageRecord& r : bad) EXPECT_EQ(nullptr, ConvertDIB(&r)) << r.bits_per_pixel << " " << r.width;
    EXPECT_EQ(nullptr, ConvertDIB(nullptr));
}
