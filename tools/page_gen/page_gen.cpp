/*
 * Draws synthetic office papers and turns them into pictures that look scanned, together with the
 * exact truth of what is on them. MakePage tints a Sheet, and the drawing function of the wanted
 * kind prints on it through a Writer, which records lines and text areas in the PageTruth while
 * DrawTable records rules and cells. The finished sheet is then rotated onto a dark backing,
 * resampled, blurred and given noise. Content positions in the truth are sheet pixels, the corners
 * are pixels of the scanned page. One random generator runs through the whole job, so the order of
 * the drawing calls decides what a seed produces.
 */
#include "page_gen.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <sys/stat.h>

namespace pagegen {

using pageroad::Box;
using pageroad::PageTruth;
using pageroad::Point;
using pageroad::TruthCell;
using pageroad::TruthLine;

namespace {

struct Colour {
    uint8_t r, g, b;
};

const Colour kInk{20, 20, 24};
const Colour kRule{28, 28, 32};

// Only a regular file counts (stat follows symbolic links); a folder of that name does not.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The values are used as indexes into the lists of FaceFiles, so both must keep the same order.
enum class Face { Sans, SansBold, Serif, SerifBold, Mono, MonoBold };

// The first present file of each face's list.
const std::vector<std::vector<std::string>>& FaceFiles() {
    // Built on the first call and shared by all later ones.
    static const std::vector<std::vector<std::string>> files = [] {
        const std::string lib = "/usr/share/fonts/truetype/liberation2/", dv = "/usr/share/fonts/truetype/dejavu/",
                          ff = "/usr/share/fonts/truetype/freefont/";
        return std::vector<std::vector<std::string>>{
            {lib + "LiberationSans-Regular.ttf", dv + "DejaVuSans.ttf", ff + "FreeSans.ttf"},
            {lib + "LiberationSans-Bold.ttf", dv + "DejaVuSans-Bold.ttf", ff + "FreeSansBold.ttf"},
            {lib + "LiberationSerif-Regular.ttf", dv + "DejaVuSerif.ttf", ff + "FreeSerif.ttf"},
            {lib + "LiberationSerif-Bold.ttf", dv + "DejaVuSerif-Bold.ttf", ff + "FreeSerifBold.ttf"},
            {lib + "LiberationMono-Regular.ttf", dv + "DejaVuSansMono.ttf", ff + "FreeMono.ttf"},
            {lib + "LiberationMono-Bold.ttf", dv + "DejaVuSansMono-Bold.ttf", ff + "FreeMonoBold.ttf"},
        };
    }();
    return files;
}

// The page's fonts, opened once per page.
class Fonts {
public:
    Fonts() {
        // When FreeType cannot start, the null library makes Get answer null for any face, and the
        // page ends with the font error instead of a crash.
        if (FT_Init_FreeType(&lib_) != 0) lib_ = nullptr;
    }
    // Faces go before the library: FT_Done_FreeType releases the faces still open, so the other
    // order would release them twice.
    ~Fonts() {
        for (auto& f : faces_)
            if (f.second) FT_Done_Face(f.second);
        if (lib_) FT_Done_FreeType(lib_);
    }
    // A copy would release the same FreeType handles a second time.
    Fonts(const Fonts&) = delete;
    Fonts& operator=(const Fonts&) = delete;

    // The face, or null when none of its files is present.
    FT_Face Get(Face face) {
        auto it = faces_.find(face);
        // A null result is remembered too, so a missing face is looked for only once per page.
        if (it != faces_.end()) return it->second;
        FT_Face f = nullptr;
        if (lib_)
            for (const std::string& path : FaceFiles()[size_t(face)]) {
                if (FileExists(path) && FT_New_Face(lib_, path.c_str(), 0, &f) == 0) break;
                // Clears the result of a failed try, so that after the last file a null, not a
                // leftover, is stored.
                f = nullptr;
            }
        faces_[face] = f;
        return f;
    }

private:
    FT_Library lib_ = nullptr;
    std::map<Face, FT_Face> faces_;
};

// The sheet being drawn: RGB and ink coverage in document pixels, millimetres to pixels per
// axis.
struct Sheet {
    int W = 0, H = 0;
    double kx = 0, ky = 0;  // pixels per mm
    // Both row by row from the top: three bytes per pixel in `rgb`, one in `cover`, where 255 is
    // full ink.
    std::vector<uint8_t> rgb, cover;
    // Not owned; it has to be set before any text is measured or drawn.
    Fonts* fonts = nullptr;
    // Set by Sized when a face cannot be had. Drawing goes on without that text, and MakePage
    // looks at the flag once at the end.
    bool fontMissing = false;

    // Rounds a position from the sheet's edge to a pixel: 20 mm at 300 dpi is 20 * 11.811 = 236.2,
    // so column 236.
    int X(double mm) const { return int(std::lround(mm * kx)); }
    int Y(double mm) const { return int(std::lround(mm * ky)); }
    // Does no range check; callers test Inside first or loop within W and H.
    uint8_t* At(int x, int y) { return &rgb[(size_t(y) * W + x) * 3]; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < W && y < H; }

    // Ink laid over the pixel with coverage a (0..1): opaque print; `ink` marks it as drawn
    // ink for the mask.
    void Over(int x, int y, Colour c, double a, bool ink) {
        // Drawing past the sheet's edge is allowed and simply clipped, which lets callers place
        // shapes without checking them.
        if (!Inside(x, y) || a <= 0) return;
        uint8_t* p = At(x, y);
        p[0] = uint8_t(std::lround(p[0] + (c.r - p[0]) * a));
        p[1] = uint8_t(std::lround(p[1] + (c.g - p[1]) * a));
        p[2] = uint8_t(std::lround(p[2] + (c.b - p[2]) * a));
        if (ink) {
            uint8_t& cv = cover[size_t(y) * W + x];
            // The highest coverage wins, so the faint edge of a glyph over a solid rule does not
            // weaken the rule in the mask.
            cv = std::max<uint8_t>(cv, uint8_t(std::lround(a * 255)));
        }
    }
    // A transparent colour (a fill, a pen, a stamp's ink): the paper and what is printed on
    // it darkened by it, as inks on paper mix.
    void Multiply(int x, int y, Colour c, double a) {
        if (!Inside(x, y) || a <= 0) return;
        uint8_t* p = At(x, y);
        const double m[3] = {c.r / 255.0, c.g / 255.0, c.b / 255.0};
        // Each channel is scaled by a factor between m and 1: a value of 250 under a channel of
        // 204 at full strength becomes 250 * 0.8 = 200. White changes nothing, and `cover` is left
        // alone, so such colours stay out of the ink mask.
        for (int k = 0; k < 3; ++k) p[k] = uint8_t(std::lround(p[k] * (1 - a + a * m[k])));
    }
    // Both corners belong to the box, so a box with x1 == x2 is one pixel wide.
    void InkBox(const Box& b, Colour c) {
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x) Over(x, y, c, 1.0, true);
    }
    void FillBox(const Box& b, Colour c) {
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x) Multiply(x, y, c, 1.0);
    }

    // Selects the size on the shared face, which holds one size at a time: a later call for the
    // same face changes the metrics behind a pointer obtained earlier. Sizes are in 1/64 point, a
    // width of 0 means the same as the height, and kx * 25.4 turns pixels per millimetre into dots
    // per inch.
    FT_Face Sized(Face face, double points) {
        FT_Face f = fonts->Get(face);
        if (!f) {
            fontMissing = true;
            return nullptr;
        }
        // Points at the two resolutions: FreeType draws non-square pixels itself.
        FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(points * 64)), FT_UInt(std::lround(kx * 25.4)),
                         FT_UInt(std::lround(ky * 25.4)));
        return f;
    }
    // Width of a text in pixels.
    int Width(Face face, double points, const std::string& text) {
        FT_Face f = Sized(face, points);
        if (!f) return 0;
        long pen = 0;
        // Each byte is taken as one character code, so texts must keep to single-byte characters;
        // a UTF-8 sequence would be measured as several glyphs. Text does the same, which keeps
        // width and drawing in step.
        for (unsigned char ch : text)
            if (FT_Load_Char(f, ch, FT_LOAD_DEFAULT) == 0) pen += f->glyph->advance.x;
        // Advances are in 1/64 pixel; they are summed first and cut to whole pixels once, so the
        // loss stays below one pixel for the whole text.
        return int(pen >> 6);
    }
    // A line of text with its baseline at row `base` from column `x`. Returns the box of the
    // pixels its glyphs cover at least half (empty when there is none). `ink` false: a
    // transparent colour (the stamp's), not ink of the mask.
    Box Text(Face face, double points, int x, int base, const std::string& text, Colour c, bool ink = true) {
        // Starts inside out, so the first pixel taken by min and max sets all four sides.
        Box box{1 << 30, 1 << 30, -1, -1};
        FT_Face f = Sized(face, points);
        if (!f) return box;
        // The pen runs in 1/64 pixel like the advances, so fractions carry over from glyph to
        // glyph.
        long pen = long(x) << 6;
        for (unsigned char ch : text) {
            // A character that cannot be rendered leaves no gap, as Width does not count it
            // either.
            if (FT_Load_Char(f, ch, FT_LOAD_RENDER) != 0) continue;
            const FT_GlyphSlot g = f->glyph;
            const FT_Bitmap& bm = g->bitmap;
            // FreeType gives the bitmap's top as a height above the baseline, while rows here grow
            // downwards, hence the subtraction.
            const int gx = int(pen >> 6) + g->bitmap_left, gy = base - g->bitmap_top;
            for (unsigned r = 0; r < bm.rows; ++r)
                for (unsigned k = 0; k < bm.width; ++k) {
                    // Rows of the bitmap may be padded, so the step from row to row is the pitch,
                    // not the width.
                    const uint8_t v = bm.buffer[size_t(r) * size_t(std::abs(bm.pitch)) + k];
                    if (!v) continue;
                    const int px = gx + int(k), py = gy + int(r);
                    if (!Inside(px, py)) continue;
                    if (ink)
                        Over(px, py, c, v / 255.0, true);
                    else
                        Multiply(px, py, c, v / 255.0);
                    // The same threshold as the ink mask in MakePage, so for ink the box encloses
                    // just the pixels of the text that the mask shows. Clipped pixels never get
                    // here.
                    if (v >= 128)
                        box = {std::min(box.x1, px), std::min(box.y1, py), std::max(box.x2, px), std::max(box.y2, py)};
                }
            pen += g->advance.x;
        }
        return box;
    }
};

// An empty box adds nothing, which lets a caller start from one and gather boxes in a loop.
Box Union(const Box& a, const Box& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    return {std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2), std::max(a.y2, b.y2)};
}

// Words for the pages' texts.
const char* const kWords[] = {
    "order",   "goods",    "delivery", "account", "please",  "check",   "invoice", "amount",  "payment", "within",
    "days",    "received", "store",    "number",  "office",  "supply",  "report",  "quarter", "results", "sales",
    "region",  "north",    "south",    "service", "price",   "total",   "items",   "return",  "notice",  "customer",
    "contract", "terms",   "signed",   "copy",    "date",    "address", "street",  "market",  "review",  "figures",
    "growth",  "budget",   "project",  "team",    "weekly",  "monthly", "annual",  "summary", "details", "balance"};
const char* const kItems[] = {"Paper A4 80g",   "Toner cartridge", "Stapler",      "Ring binder",  "Envelopes C5",
                              "Ballpoint pens", "Desk lamp",       "Cable 2m",     "Label roll",   "Archive box",
                              "Sticky notes",   "Whiteboard",      "USB stick",    "Folder blue",  "Scissors"};
const char* const kNames[] = {"Anna Berger", "Lukas Meyer", "Sara Novak", "Tom Hollis", "Marta Ruiz", "Jan Olsen"};
const char* const kStreets[] = {"Harbour Road 12", "Mill Lane 4", "Station Square 7", "Park Avenue 31"};
const char* const kTowns[] = {"4410 Northbridge", "2291 Eastfield", "7730 Westmoor", "1180 Lakeside"};

// The pen of one page: it borrows the sheet, the truth and the generator and must not outlive
// them. Every random helper advances the shared generator, so an added, removed or moved call
// changes everything drawn after it for the same seed.
struct Writer {
    Sheet& s;
    PageTruth& t;
    std::mt19937& rng;

    // Both ends can come up, which is why Pick passes N - 1.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
    template <size_t N>
    const char* Pick(const char* const (&list)[N]) {
        return list[size_t(Int(0, int(N) - 1))];
    }
    std::string Sentence(int words) {
        std::string o;
        for (int i = 0; i < words; ++i) {
            std::string w = Pick(kWords);
            // Works only for words that begin with a small ASCII letter, as those of kWords do:
            // 'o' - 'a' + 'A' is 'O'.
            if (i == 0) w[0] = char(w[0] - 'a' + 'A');
            o += (i ? " " : "") + w;
        }
        return o;
    }
    std::string Money(int lo, int hi) {
        char b[32];
        std::snprintf(b, sizeof b, "%d.%02d", Int(lo, hi), Int(0, 99));
        return b;
    }
    std::string Date() {
        char b[32];
        // The day stops at 28 so that it exists in each month.
        std::snprintf(b, sizeof b, "%02d.%02d.2026", Int(1, 28), Int(1, 12));
        return b;
    }

    // Text areas outside the tables: the lines written between Begin and End.
    int area = -1;
    // Index in t.lines of the open area's first line.
    size_t firstLine = 0;
    // Puts an empty box in as a placeholder, so that lines can carry their area's index before its
    // extent is known. Areas do not nest: a second Begin before End would lose the first one's
    // index and start.
    void Begin() {
        area = int(t.areas.size());
        t.areas.push_back({});
        firstLine = t.lines.size();
    }
    void End() {
        Box a{1 << 30, 1 << 30, -1, -1};
        for (size_t i = firstLine; i < t.lines.size(); ++i) a = Union(a, t.lines[i].box);
        if (a.empty()) {
            // Nothing visible was written, so the placeholder goes. It is the last entry, hence no
            // other area's index shifts, and no line refers to it.
            t.areas.pop_back();
        } else {
            t.areas[size_t(area)] = a;
        }
        // Text written from now until the next Begin is drawn but not recorded.
        area = -1;
    }
    // A line of the current area at (x mm, baseline mm).
    Box Line(Face face, double points, double xmm, double baseMm, const std::string& text, Colour c = kInk) {
        const Box b = s.Text(face, points, s.X(xmm), s.Y(baseMm), text, c);
        // Text that leaves no half-covered pixel, for instance because it lies off the sheet, gets
        // no entry in the truth. The text itself is stored as given, even when part of it was
        // clipped.
        if (!b.empty() && area >= 0) t.lines.push_back({b, area, text});
        return b;
    }
    Box LineRight(Face face, double points, double rightMm, double baseMm, const std::string& text) {
        // Turns the measured pixels back into millimetres to find the start that makes the text
        // end at `rightMm`.
        const double w = s.Width(face, points, text) / s.kx;
        return Line(face, points, rightMm - w, baseMm, text);
    }
    // Lines of a paragraph from `baseMm`, `pitch` mm apart; the next free baseline back.
    double Paragraph(Face face, double points, double xmm, double baseMm, double pitch, int lines, int words) {
        // The last line is two words shorter, as a paragraph's end would be, so `words` has to be
        // above 2. A count of zero or less draws nothing, which callers rely on when little room
        // is left.
        for (int i = 0; i < lines; ++i) Line(face, points, xmm, baseMm + i * pitch, Sentence(words - (i == lines - 1 ? 2 : 0)));
        return baseMm + lines * pitch;
    }
};

// A ruled table laid out in millimetres.
struct TableLayout {
    // The top left corner in millimetres, measured to the middle of the outer rules; the widths
    // and heights below also run from rule to rule.
    double x = 20, y = 80;
    std::vector<double> colW, rowH;
    double rule = 0.3;             // mm
    std::vector<int> dotted;       // indexes of rows drawn dotted
    struct Merge {
        // Joins `span` cells of one row, starting at `column` and going right. Merging over
        // several rows cannot be expressed.
        int row, column, span;
    };
    std::vector<Merge> merges;
    Face face = Face::Sans;
    double points = 9;
};

// Draws the table's rules and its cells' texts (texts(row, column) gives a cell's lines,
// fill(row, column, colour) a cell's fill): the rules, cells and their lines go into the truth.
template <class Texts, class FillFn>
void DrawTable(Sheet& s, PageTruth& t, const TableLayout& L, Texts texts, FillFn fill) {
    // At least two pixels per axis, so rules do not vanish at low resolutions: 0.3 mm is 3.5
    // pixels at 300 dpi, drawn as 4, but only 1.2 at 100 dpi, drawn as 2.
    const int thx = std::max(2, s.X(L.rule)), thy = std::max(2, s.Y(L.rule));
    t.thickness = thx;
    // The truth holds one table; a second call for the same page would replace the first.
    t.columns.clear(), t.rows.clear(), t.cells.clear();
    double x = L.x, y = L.y;
    t.columns.push_back(s.X(x));
    // The running sum stays in millimetres and only the result is rounded, so errors do not pile
    // up from column to column.
    for (double w : L.colW) t.columns.push_back(s.X(x += w));
    t.rows.push_back(s.Y(y));
    for (double h : L.rowH) t.rows.push_back(s.Y(y += h));
    // The truth names only the first dotted rule, though the layout may have more; -1 stands for
    // none.
    t.dottedRow = L.dotted.empty() ? -1 : L.dotted.front();
    const int nc = int(t.columns.size()) - 1, nr = int(t.rows.size()) - 1;
    // How many columns the cell at (r, k) takes. For the merge {3, 1, 3}, row 3 gives 1, 3, 0, 0
    // for columns 0 to 3; zero means no cell of its own.
    auto spanAt = [&](int r, int k) {  // 0: covered by a merge to its left
        for (const TableLayout::Merge& m : L.merges)
            if (m.row == r) {
                if (k == m.column) return m.span;
                if (k > m.column && k < m.column + m.span) return 0;
            }
        return 1;
    };
    // Spreads the thickness about the rule's centre: 4 pixels run from c - 2 to c + 1, 3 pixels
    // from c - 1 to c + 1. All boxes below use the same split, so rules, cells and the table's
    // outline fit together to the pixel.
    const int lox = thx / 2, hix = thx - lox - 1, loy = thy / 2, hiy = thy - loy - 1;
    for (int r = 0; r < nr; ++r)
        for (int k = 0; k < nc; ++k) {
            const int span = spanAt(r, k);
            if (!span) continue;
            // The inside starts one pixel after the left and upper rules and ends one before the
            // right and lower ones; with a span, the right rule is that of the last column
            // covered.
            TruthCell cell{k, r, span, 1,
                           {t.columns[k] + hix + 1, t.rows[r] + hiy + 1, t.columns[k + span] - lox - 1, t.rows[r + 1] - loy - 1},
                           {}};
            Colour c{255, 255, 255};
            if (fill(r, k, c)) s.FillBox(cell.inside, c);
            t.cells.push_back(cell);
        }
    for (int r = 0; r <= nr; ++r) {
        const int yc = t.rows[r];
        // A dotted index r means the rule above row r, and r == nr would be the bottom one.
        if (std::find(L.dotted.begin(), L.dotted.end(), r) != L.dotted.end()) {
            // Dashes one thickness long, with gaps of two: at 4 pixels, 4 drawn and 8 left free.
            for (int xx = t.columns[0]; xx <= t.columns[nc]; xx += 3 * thx) s.InkBox({xx, yc - loy, xx + thx - 1, yc + hiy}, kRule);
        } else {
            // Reaches past the outer columns by the rules' half thickness, so the corners are
            // filled.
            s.InkBox({t.columns[0] - lox, yc - loy, t.columns[nc] + hix, yc + hiy}, kRule);
        }
    }
    for (int k = 0; k <= nc; ++k)
        for (int r = 0; r < nr; ++r)
            if (spanAt(r, k) || k == nc) {
                // A rule inside a merged cell is left out; the table's right edge never is.
                bool inside = false;
                for (const TableLayout::Merge& m : L.merges)
                    if (m.row == r && k > m.column && k < m.column + m.span) inside = true;
                // Upright rules are drawn row by row because a merge interrupts them in its own
                // row only. Each piece overlaps the rules above and below it, so neighbouring
                // pieces join without a gap.
                if (!inside) s.InkBox({t.columns[k] - lox, t.rows[r] - loy, t.columns[k] + hix, t.rows[r + 1] + hiy}, kRule);
            }
    // The outline includes the outer rules' full thickness.
    t.table = {t.columns[0] - lox, t.rows[0] - loy, t.columns[nc] + hix, t.rows[nr] + hiy};
    // The texts, left in the cell with a pad, the lines centred in the cell's height; a text
    // too wide or too tall for its cell is set smaller.
    for (TruthCell& cell : t.cells) {
        // Asked once per cell, row by row. Callbacks that draw random values depend on this: a
        // second call would give another text, and another order another page.
        const std::vector<std::string> lines = texts(cell.row, cell.column);
        if (lines.empty()) continue;
        const int pad = s.X(1.5);
        double points = L.points;
        for (const std::string& l : lines) {
            const int width = s.Width(L.face, points, l), room = cell.inside.width() - 2 * pad;
            // Each line is measured at the size already reduced for the lines before it, so the
            // final size fits the widest. A line of 100 pixels in a room of 80 takes 9 points down
            // to 7.2.
            if (width > room && width > 0) points *= double(room) / width;
        }
        FT_Face f = s.Sized(L.face, points);
        // Leaves the remaining texts out; Sized has set fontMissing, which turns the page into an
        // error.
        if (!f) return;
        // FreeType's descender is negative below the baseline; the sign is turned to get a depth.
        double asc = f->size->metrics.ascender / 64.0, desc = -f->size->metrics.descender / 64.0;
        const double room = cell.inside.height() - 2 * s.Y(0.8);
        if ((asc + desc) * 1.05 * double(lines.size()) > room) {
            points *= room / ((asc + desc) * 1.05 * double(lines.size()));
            // The metrics belong to the selected size, so they are read again after shrinking.
            f = s.Sized(L.face, points);
            asc = f->size->metrics.ascender / 64.0, desc = -f->size->metrics.descender / 64.0;
        }
        const double pitch = (asc + desc) * 1.05;
        const double height = pitch * double(lines.size());
        // The + 1 accounts for the last row belonging to the box: y1 = 10 and y2 = 29 are 20 rows
        // with their middle at 20.0.
        const double top = (cell.inside.y1 + cell.inside.y2 + 1) / 2.0 - height / 2.0;
        for (size_t i = 0; i < lines.size(); ++i) {
            const int base = int(std::lround(top + double(i) * pitch + asc));
            const Box b = s.Text(L.face, points, cell.inside.x1 + pad, base, lines[i], kInk);
            // Cell texts are kept with their cell and not in t.lines, which holds the text outside
            // ruled tables.
            if (!b.empty()) cell.lines.push_back({b, lines[i]});
        }
    }
}

// For tables without tinted cells: false tells DrawTable to leave the paper as it is.
auto NoFill = [](int, int, Colour&) { return false; };

// ---- The kinds -------------------------------------------------------------------------

void Letterhead(Writer& w, double left, double right, double top) {
    w.Begin();
    w.Line(Face::SansBold, 15, left, top, "Northbridge Office Supply Ltd");
    w.Line(Face::Sans, 9, left, top + 6, w.Pick(kStreets));
    w.Line(Face::Sans, 9, left, top + 10.5, w.Pick(kTowns));
    w.End();
    // Shares its baselines with the address on the left but is an area of its own, so the two
    // blocks stand side by side in the truth.
    w.Begin();
    w.LineRight(Face::Sans, 9, right, top + 6, "Phone 0441 " + std::to_string(w.Int(100000, 999999)));
    w.LineRight(Face::Sans, 9, right, top + 10.5, "Date " + w.Date());
    w.End();
}

void DrawInvoice(Writer& w, double W, double H) {
    // The margin shrinks with the sheet, 20 mm on a width of 210 and 12 mm on 126, whereas type
    // sizes and vertical positions stay fixed. Smaller sheets therefore hold less text, not
    // smaller text.
    const double left = 20 * W / 210, right = W - left;
    Letterhead(w, left, right, 20);
    w.Begin();
    w.Line(Face::Sans, 10, left, 48, w.Pick(kNames));
    w.Line(Face::Sans, 10, left, 53, w.Pick(kStreets));
    w.Line(Face::Sans, 10, left, 58, w.Pick(kTowns));
    w.End();
    w.Begin();
    w.Line(Face::SansBold, 13, left, 74, "Invoice " + std::to_string(w.Int(10000, 99999)));
    w.End();
    TableLayout L;
    L.x = left;
    L.y = 82;
    const double tw = right - left;
    L.colW = {tw * 0.09, tw * 0.43, tw * 0.12, tw * 0.18, tw * 0.18};
    // Eight rows on a full sheet; at scale 0.6 the height of 178.2 mm gives 4.8, so 4, which is
    // also the minimum. The heading row comes on top of this.
    const int rows = std::max(4, int(8 * H / 297));
    L.rowH.assign(size_t(rows) + 1, 7.5);
    L.rowH[0] = 8.5;
    const char* head[] = {"Pos", "Description", "Qty", "Unit price", "Amount"};
    std::vector<std::vector<std::string>> cells(size_t(rows) + 1, std::vector<std::string>(5));
    for (int k = 0; k < 5; ++k) cells[0][size_t(k)] = head[k];
    for (int r = 1; r <= rows; ++r) {
        // The figures are drawn independently of one another: an amount is not quantity times
        // price, and the totals below are not sums. The cells are made before the table is drawn,
        // so its callback only looks them up.
        cells[size_t(r)] = {std::to_string(r), w.Pick(kItems), std::to_string(w.Int(1, 40)), w.Money(1, 90), w.Money(10, 900)};
    }
    DrawTable(w.s, w.t, L, [&](int r, int k) { return std::vector<std::string>{cells[size_t(r)][size_t(k)]}; }, NoFill);
    double y = L.y;
    for (double h : L.rowH) y += h;
    w.Begin();
    w.LineRight(Face::Sans, 10, right, y + 8, "Net " + w.Money(500, 4000));
    w.LineRight(Face::Sans, 10, right, y + 13, "VAT 20% " + w.Money(100, 800));
    w.LineRight(Face::SansBold, 10, right, y + 18.5, "Total " + w.Money(600, 4800));
    w.End();
    // The closing text is written only where it fits. On a full sheet the table ends at 150.5 mm
    // and 4 lines are set; at scale 0.6 it ends at 120.5 mm, 160.5 is just below 163.2, and one
    // line remains.
    if (y + 40 < H - 15) {
        w.Begin();
        w.Paragraph(Face::Serif, 10, left, y + 32, 5, std::min(4, int((H - 20 - (y + 32)) / 5)), 9);
        w.End();
    }
}

void DrawApplicationForm(Writer& w, double W, double H) {
    const double left = 18 * W / 210, right = W - left;
    w.Begin();
    w.Line(Face::SerifBold, 15, left, 22, "Application for a Parking Permit");
    w.End();
    w.Begin();
    w.Paragraph(Face::Serif, 10, left, 32, 5, 2, 10);
    w.End();
    TableLayout L;
    L.x = left;
    L.y = 46;
    const double tw = right - left;
    L.colW = {tw * 0.22, tw * 0.28, tw * 0.22, tw * 0.28};
    // Never below 6, because the address in row 3 and the dotted rule above row 4 have to exist.
    const int rows = std::max(6, int(12 * H / 297));
    L.rowH.assign(size_t(rows), 9);
    L.rowH[0] = 10;
    // Row 0: the section heading across the table; row 3: the address across three columns;
    // the rules above rows 4 and rows - 2 are dotted.
    L.merges = {{0, 0, 4}, {3, 1, 3}};
    L.dotted = {4, rows - 2};
    const char* labels[] = {"Surname", "First name", "Date of birth", "Nationality", "Address",
                            "Phone", "E-mail", "Vehicle", "Plate number", "Colour", "Start date", "Signature"};
    // Runs on through the labels from cell to cell and starts over after the twelfth.
    int next = 0;
    std::map<std::pair<int, int>, std::vector<std::string>> text;
    text[{0, 0}] = {"Section A - Applicant"};
    for (int r = 1; r < rows; ++r) {
        if (r == 3) {
            text[{r, 0}] = {"Address"};
            text[{r, 1}] = {w.Pick(kStreets), w.Pick(kTowns)};
            continue;
        }
        for (int k = 0; k < 4; k += 2) {
            const char* label = labels[size_t(next++ % 12)];
            // Row 3 already has the address, so that label is passed over; one step is enough as
            // it occurs once in the list.
            if (std::string(label) == "Address") label = labels[size_t(next++ % 12)];
            text[{r, k}] = {label};
            // About one field in four stays empty, as in a form partly filled in. The value is a
            // name or a date whatever the label says.
            if (w.Int(0, 3)) text[{r, k + 1}] = {w.Int(0, 1) ? std::string(w.Pick(kNames)) : w.Date()};
        }
    }
    // Two lines of address need more height than the usual 9 mm.
    L.rowH[3] = 14;
    DrawTable(w.s, w.t, L,
              [&](int r, int k) {
                  auto it = text.find({r, k});
                  // Cells without an entry yield no lines, and DrawTable then skips them.
                  return it == text.end() ? std::vector<std::string>{} : it->second;
              },
              NoFill);
    double y = L.y;
    for (double h : L.rowH) y += h;
    if (y + 20 < H - 10) {
        w.Begin();
        w.Paragraph(Face::Serif, 10, left, y + 12, 5, std::min(3, int((H - 12 - (y + 12)) / 5)), 10);
        w.End();
    }
}

void DrawReport(Writer& w, double W, double H) {
    const double left = 22 * W / 210, right = W - left;
    w.Begin();
    w.Line(Face::SerifBold, 16, left, 25, "Quarterly Sales Report");
    w.End();
    w.Begin();
    double y = w.Paragraph(Face::Serif, 10.5, left, 38, 5.5, 5, 11);
    w.End();
    // The borderless table: columns of figures, wide gaps, no rules.
    const double cols[] = {0, 0.34, 0.56, 0.78};
    const char* head[] = {"Region", "Q1", "Q2", "Q3"};
    const char* regions[] = {"North", "South", "East", "West", "Central", "Islands"};
    const double tw = right - left;
    y += 6;
    // This table is written as ordinary lines of a single area. DrawTable is not involved, so the
    // truth lists no columns, rows or cells for it.
    w.Begin();
    for (int k = 0; k < 4; ++k) w.Line(Face::SansBold, 10, left + cols[k] * tw, y, head[k]);
    const int rows = std::max(3, int(6 * H / 297));
    for (int r = 0; r < rows; ++r) {
        y += 6;
        w.Line(Face::Sans, 10, left, y, regions[r % 6]);
        for (int k = 1; k < 4; ++k) w.Line(Face::Sans, 10, left + cols[k] * tw, y, w.Money(100, 990));
    }
    w.End();
    // The grey dot-screen box with a note printed on it.
    y += 10;
    const double boxH = 24;
    if (y + boxH < H - 10) {
        const Box box{w.s.X(left), w.s.Y(y), w.s.X(right), w.s.Y(y + boxH)};
        const double pitchMm = 0.42;  // a 60-line screen
        // The screen's pitch is a whole number of pixels, at least two, so that the dots repeat
        // evenly: 0.42 mm at 300 dpi is 4.96, so 5.
        const int px = std::max(2, w.s.X(pitchMm)), py = std::max(2, w.s.Y(pitchMm));
        const double radius = 0.32;  // of the pitch: about a third of the area grey
        for (int yy = box.y1; yy <= box.y2; ++yy)
            for (int xx = box.x1; xx <= box.x2; ++xx) {
                // Position within the dot's square, from -0.5 to 0.5 with the dot in the middle,
                // in units of the pitch.
                const double fx = std::fmod(double(xx - box.x1) / px, 1.0) - 0.5, fy = std::fmod(double(yy - box.y1) / py, 1.0) - 0.5;
                const double d = std::sqrt(fx * fx + fy * fy);
                // Fades the dot's edge over about one pixel: the distance to the edge in pixels
                // plus one half, held within 0 and 1.
                const double a = std::clamp((radius - d) * px + 0.5, 0.0, 1.0);
                // Multiplied onto the paper, so the dots stay out of the ink mask while the note
                // printed over them is in it.
                w.s.Multiply(xx, yy, Colour{70, 70, 74}, a);
            }
        w.Begin();
        w.Line(Face::SansBold, 10, left + 4, y + 7, "Note");
        w.Line(Face::Sans, 10, left + 4, y + 13, w.Sentence(9));
        w.Line(Face::Sans, 10, left + 4, y + 19, w.Sentence(7));
        w.End();
        y += boxH;
    }
    if (y + 20 < H - 10) {
        w.Begin();
        w.Paragraph(Face::Serif, 10.5, left, y + 12, 5.5, std::min(5, int((H - 15 - (y + 12)) / 5.5)), 11);
        w.End();
    }
}

// A pen stroke over a box: a transparent band with slightly ragged top and bottom edges.
void Highlighter(Writer& w, const Box& line, Colour pen) {
    Sheet& s = w.s;
    const int padX = s.X(1.2), padY = s.Y(1.0);
    const Box b{line.x1 - padX, line.y1 - padY, line.x2 + padX, line.y2 + padY};
    // How far the band's edges are shifted in the current column. Each has a chance of one in
    // eight per column to move by up to a pixel and never strays further than one pixel from the
    // straight edge.
    int top = 0, bottom = 0;
    for (int x = b.x1; x <= b.x2; ++x) {
        if (w.Int(0, 7) == 0) top = std::clamp(top + w.Int(-1, 1), -1, 1);
        if (w.Int(0, 7) == 0) bottom = std::clamp(bottom + w.Int(-1, 1), -1, 1);
        for (int y = b.y1 + top; y <= b.y2 + bottom; ++y) s.Multiply(x, y, pen, 0.9);
    }
    // Only the first band of a page goes into the truth.
    if (w.t.highlight.empty()) w.t.highlight = b;
}

void DrawDeliveryNote(Writer& w, double W, double H) {
    const double left = 20 * W / 210, right = W - left;
    Letterhead(w, left, right, 20);
    w.Begin();
    w.Line(Face::SansBold, 13, left, 44, "Delivery Note " + std::to_string(w.Int(1000, 9999)));
    w.End();
    w.Begin();
    std::vector<Box> lines;
    // Line returns the box of the visible pixels, kept here so that the pens follow the real
    // extent of each text.
    for (int i = 0; i < 4; ++i) lines.push_back(w.Line(Face::Sans, 10, left, 54 + i * 5.5, w.Sentence(9)));
    w.End();
    // Four pens over the four lines.
    const Colour pens[] = {{255, 236, 40}, {255, 120, 190}, {120, 235, 110}, {255, 165, 50}};
    // A line with no visible pixels has no box to run a pen over.
    for (int i = 0; i < 4; ++i)
        if (!lines[size_t(i)].empty()) Highlighter(w, lines[size_t(i)], pens[i]);
    TableLayout L;
    L.x = left;
    L.y = 82;
    const double tw = right - left;
    L.colW = {tw * 0.16, tw * 0.54, tw * 0.14, tw * 0.16};
    const int rows = std::max(4, int(7 * H / 297));
    L.rowH.assign(size_t(rows) + 1, 7.5);
    std::vector<std::vector<std::string>> cells(size_t(rows) + 1);
    cells[0] = {"Article", "Description", "Qty", "Unit"};
    for (int r = 1; r <= rows; ++r)
        cells[size_t(r)] = {std::to_string(w.Int(10000, 99999)), w.Pick(kItems), std::to_string(w.Int(1, 60)), "pcs"};
    DrawTable(w.s, w.t, L, [&](int r, int k) { return std::vector<std::string>{cells[size_t(r)][size_t(k)]}; }, NoFill);
    double y = L.y;
    for (double h : L.rowH) y += h;
    w.Begin();
    const double para = y + 12;
    // Lines that end 12 mm above the foot; zero or less on a short sheet, which Paragraph takes as
    // nothing to write.
    const int n = std::min(5, int((H - 12 - para) / 5.5));
    w.Paragraph(Face::Serif, 10, left, para, 5.5, n, 10);
    w.End();
    // The stamp over the paragraph's right half: a red double frame, a word and the date.
    Sheet& s = w.s;
    const Colour red{200, 40, 45};
    // 62 mm wide where the sheet allows it, otherwise 35% of the width: 44.1 mm on a sheet of 126
    // mm.
    const double sw = std::min(62.0, W * 0.35), sh = 26;
    const double sx = right - sw - 5, sy = para - 7;
    const Box outer{s.X(sx), s.Y(sy), s.X(sx + sw), s.Y(sy + sh)};
    const int fx = std::max(2, s.X(0.8)), fy = std::max(2, s.Y(0.8)), gx = s.X(1.4), gy = s.Y(1.4);
    // Colours only the pixels within fx or fy of an edge, so the middle stays free for the word
    // and the date.
    auto frame = [&](const Box& b) {
        for (int y2 = b.y1; y2 <= b.y2; ++y2)
            for (int x2 = b.x1; x2 <= b.x2; ++x2)
                if (y2 < b.y1 + fy || y2 > b.y2 - fy || x2 < b.x1 + fx || x2 > b.x2 - fx) s.Multiply(x2, y2, red, 0.92);
    };
    frame(outer);
    // The inner frame lies one thickness and one gap further in on each side.
    frame({outer.x1 + fx + gx, outer.y1 + fy + gy, outer.x2 - fx - gx, outer.y2 - fy - gy});
    const std::string word = "DELIVERED";
    // The word shrinks along with the stamp: 20 points at 62 mm, about 14 at 44.1 mm.
    const double wpt = 20 * sw / 62;
    const int ww = s.Width(Face::SansBold, wpt, word);
    // Written straight to the sheet as a transparent colour: the stamp's words appear neither in
    // the ink mask nor among the recorded lines. Only its outer frame is kept in the truth.
    s.Text(Face::SansBold, wpt, (outer.x1 + outer.x2 - ww) / 2, s.Y(sy + 13.5), word, red, false);
    const std::string date = w.Date();
    const int dw = s.Width(Face::Sans, 11, date);
    s.Text(Face::Sans, 11, (outer.x1 + outer.x2 - dw) / 2, s.Y(sy + 21), date, red, false);
    w.t.stamp = outer;
}

void DrawSecurityForm(Writer& w, double W, double H) {
    Sheet& s = w.s;
    // The pattern first: grey wavy lines over the whole sheet, about 1.6 mm apart.
    const double spacing = 1.6, amp = 1.1, period = 9.0, width = 0.22;
    const double phase = w.Real(0, 6.28);
    for (int y = 0; y < s.H; ++y)
        for (int x = 0; x < s.W; ++x) {
            const double xm = x / s.kx, ym = y / s.ky;
            // Takes the wave out of the height, so that the wavy lines become level ones at
            // multiples of the spacing.
            const double v = ym - amp * std::sin(xm * 2 * M_PI / period + phase);
            // Distance in millimetres to the nearest line, measured up and down rather than across
            // it, so lines look a little thinner on the slopes.
            const double d = std::fabs(v - spacing * std::round(v / spacing));
            // Half the line's width less the distance, in pixels, softened over one pixel: full
            // strength on the centre line, nothing once the distance passes the edge by half a
            // pixel.
            const double a = std::clamp((width / 2 - d) * s.ky + 0.5, 0.0, 1.0);
            if (a > 0) s.Multiply(x, y, Colour{150, 160, 170}, a * 0.8);
        }
    const double left = 20 * W / 210, right = W - left;
    w.Begin();
    w.Line(Face::SerifBold, 15, left, 24, "Certificate of Deposit");
    w.End();
    w.Begin();
    w.Paragraph(Face::Serif, 10.5, left, 36, 5.5, 3, 10);
    w.End();
    TableLayout L;
    L.x = left;
    L.y = 58;
    const double tw = right - left;
    L.colW = {tw * 0.35, tw * 0.65};
    const int rows = std::max(3, int(5 * H / 297));
    L.rowH.assign(size_t(rows), 9);
    const char* labels[] = {"Account holder", "Account number", "Amount", "Term", "Issued"};
    DrawTable(s, w.t, L,
              [&](int r, int k) {
                  if (k == 0) return std::vector<std::string>{labels[r % 5]};
                  // Values are drawn while the table asks for them, which is sound only because
                  // DrawTable asks once per cell.
                  return std::vector<std::string>{r % 5 == 0 ? std::string(w.Pick(kNames))
                                                             : r % 5 == 2 ? w.Money(1000, 90000) : w.Date()};
              },
              NoFill);
    // All rows have the same height here, so a product replaces the sum used for the other tables.
    double y = L.y + 9 * rows;
    if (y + 20 < H - 10) {
        w.Begin();
        w.Paragraph(Face::Serif, 10.5, left, y + 12, 5.5, std::min(4, int((H - 15 - (y + 12)) / 5.5)), 10);
        w.End();
    }
}

void DrawReceipt(Writer& w, double W, double H) {
    const double left = 5, right = W - 5;
    w.Begin();
    w.Line(Face::MonoBold, 11, left + 8, 14, "CORNER MARKET");
    w.Line(Face::Mono, 8.5, left + 6, 19, w.Pick(kStreets));
    w.End();
    w.Begin();
    double y = 30;
    // As many items as the length allows: 200 mm gives (200 - 60) / 4.6, so 30. On a short strip
    // the bound on y in the loop outweighs the minimum of four: at 50 mm no item is written.
    const int items = std::max(4, int((H - 60) / 4.6));
    for (int i = 0; i < items && y < H - 30; ++i, y += 4.6) {
        std::string item = w.Pick(kItems);
        // Longer names would run towards the prices at the right. The cut text is also what the
        // truth records.
        if (item.size() > 15) item.resize(15);
        w.Line(Face::Mono, 8.5, left, y, item);
        w.LineRight(Face::Mono, 8.5, right, y, w.Money(1, 40));
    }
    w.End();
    w.Begin();
    w.Line(Face::MonoBold, 10, left, y + 5, "TOTAL");
    w.LineRight(Face::MonoBold, 10, right, y + 5, w.Money(40, 300));
    w.Line(Face::Mono, 8.5, left, y + 11, "CARD " + w.Date());
    w.End();
}

void DrawBusinessCard(Writer& w, double, double H) {
    Sheet& s = w.s;
    // The accent bar along the left edge: dark print, counted as ink.
    s.InkBox({0, 0, s.X(7) - 1, s.H - 1}, Colour{24, 34, 70});
    // Keeps the text clear of the 7 mm bar.
    const double left = 13;
    w.Begin();
    // Blocks start at a fraction of the card's height, but their lines follow at fixed steps in
    // millimetres.
    w.Line(Face::SansBold, 12, left, H * 0.30, w.Pick(kNames));
    w.Line(Face::Sans, 8.5, left, H * 0.30 + 5, "Sales Manager");
    w.End();
    w.Begin();
    w.Line(Face::Sans, 8, left, H * 0.62, "Phone 0441 " + std::to_string(w.Int(100000, 999999)));
    w.Line(Face::Sans, 8, left, H * 0.62 + 4, "mail@northbridge.example");
    w.Line(Face::Sans, 8, left, H * 0.62 + 8, w.Pick(kStreets));
    w.End();
}

void DrawBlank(Writer& w, double, double) {
    Sheet& s = w.s;
    // Dust: small dark specks, and one hair.
    const int specks = 40 + w.Int(0, 20);
    for (int i = 0; i < specks; ++i) {
        // Centres stay 3 mm away from the edges of the sheet.
        const int x = w.Int(s.X(3), s.W - s.X(3)), y = w.Int(s.Y(3), s.H - s.Y(3));
        // A speck is a square of one pixel or of three by three.
        const int r = w.Int(0, 1);
        const uint8_t v = uint8_t(w.Int(60, 140));
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx) s.Over(x + dx, y + dy, Colour{v, v, v}, 0.9, false);
    }
    // Start of the hair in millimetres, chosen for a full-size sheet; on a smaller one it may lie
    // outside, where Over drops the pixels.
    double x = w.Real(40, 150), y = w.Real(60, 230);
    double a = w.Real(0, 6.28);
    // 400 steps of 0.05 mm make a hair of 20 mm. The direction turns by at most 0.05 radians per
    // step, which gives a smooth curve. Like the dust it is not marked as ink, so the mask of a
    // blank page stays empty.
    for (int i = 0; i < 400; ++i) {
        s.Over(s.X(x), s.Y(y), Colour{90, 85, 80}, 0.8, false);
        a += w.Real(-0.05, 0.05);
        x += 0.05 * std::cos(a), y += 0.05 * std::sin(a);
    }
}

void DrawTimetable(Writer& w, double W, double H) {
    const double left = 15 * W / 297, right = W - left;
    w.Begin();
    w.Line(Face::SansBold, 15, left, 18, "Timetable Class 7B - Spring Term");
    w.End();
    TableLayout L;
    L.x = left;
    L.y = 26;
    const double tw = right - left;
    // The first column takes 13% of the width, the six days share the rest equally.
    L.colW.assign(7, (tw - tw * 0.13) / 6);
    L.colW[0] = tw * 0.13;
    // Six lessons and a lower heading row have to fit above a 12 mm foot. 210 mm of height would
    // give 26 mm, held at 24; 126 mm gives 13.3, with a heading of 10.
    const double rowH = std::min(24.0, (H - L.y - 12) / 6.6);
    L.rowH.assign(7, rowH);
    L.rowH[0] = std::min(10.0, rowH);
    const char* days[] = {"Time", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    const char* subjects[] = {"Maths", "English", "Physics", "History", "Art", "Music", "Biology", "French", "Sport"};
    const char* times[] = {"08:00", "09:00", "10:15", "11:15", "12:30", "13:30"};
    const Colour fills[] = {{255, 214, 214}, {214, 232, 255}, {220, 246, 210}, {255, 240, 200},
                            {236, 220, 250}, {255, 224, 240}, {210, 240, 240}, {246, 236, 214}, {228, 228, 228}};
    // One subject for each place of the 7 by 7 grid, at row * 7 + column. It is fixed before
    // drawing so that a cell's colour and its text, asked for at different times, agree. The
    // heading row and column use no entry of theirs.
    std::vector<int> subject(49);
    for (int& v : subject) v = w.Int(0, 8);
    DrawTable(w.s, w.t, L,
              [&](int r, int k) -> std::vector<std::string> {
                  if (r == 0) return {days[k]};
                  if (k == 0) return {times[r - 1]};
                  return {subjects[subject[size_t(r * 7 + k)]], "Room " + std::to_string(100 + w.Int(1, 40))};
              },
              [&](int r, int k, Colour& c) {
                  if (r == 0 || k == 0) return false;
                  c = fills[subject[size_t(r * 7 + k)]];
                  return true;
              });
}

// The size is that of the unscaled sheet; PageOptions.scale is applied to it in MakePage.
struct SheetKind {
    Kind kind;
    const char* name;
    double w, h;  // mm
    uint8_t paper[3];
};
// BenchPages walks this table in order and hands out angles and seeds as it goes, so a kind
// inserted here changes the bench pages that follow it.
const SheetKind kKinds[] = {
    {Kind::Invoice, "invoice", 210, 297, {247, 246, 241}},
    {Kind::ApplicationForm, "application form", 210, 297, {250, 249, 245}},
    {Kind::Report, "report", 210, 297, {246, 245, 242}},
    {Kind::DeliveryNote, "delivery note", 210, 297, {245, 243, 236}},
    {Kind::SecurityForm, "security form", 210, 297, {244, 246, 243}},
    {Kind::Receipt, "receipt", 80, 200, {250, 250, 247}},
    {Kind::BusinessCard, "business card", 85, 55, {252, 251, 249}},
    {Kind::Blank, "blank", 210, 297, {247, 246, 242}},
    {Kind::Timetable, "timetable", 297, 210, {248, 248, 246}},
};

// Null for a value missing from the table; MakePage relies on that to refuse it.
const SheetKind* FindKind(Kind k) {
    for (const SheetKind& s : kKinds)
        if (s.kind == k) return &s;
    return nullptr;
}

// Separable [1 2 1] / 4 blur of an RGB image in place (the scanner's optics).
void Blur(std::vector<uint8_t>& px, int w, int h) {
    // Holds the rows after the sideways pass. The second pass needs the rows above and below still
    // unblurred vertically, so it cannot read from the buffer it writes.
    std::vector<uint8_t> tmp(px.size());
    for (int y = 0; y < h; ++y) {
        const uint8_t* in = &px[size_t(y) * w * 3];
        uint8_t* out = &tmp[size_t(y) * w * 3];
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // At the borders the edge pixel stands in for its missing neighbour, so the
                // picture does not darken there.
                const int l = in[3 * std::max(0, x - 1) + c], m = in[3 * x + c], r = in[3 * std::min(w - 1, x + 1) + c];
                // The + 2 rounds to the nearest value: a black pixel between two white ones gives
                // (255 + 0 + 255 + 2) / 4 = 128.
                out[3 * x + c] = uint8_t((l + 2 * m + r + 2) >> 2);
            }
    }
    for (int y = 0; y < h; ++y) {
        const uint8_t* a = &tmp[size_t(std::max(0, y - 1)) * w * 3];
        const uint8_t* m = &tmp[size_t(y) * w * 3];
        const uint8_t* b = &tmp[size_t(std::min(h - 1, y + 1)) * w * 3];
        uint8_t* out = &px[size_t(y) * w * 3];
        for (int i = 0; i < 3 * w; ++i) out[i] = uint8_t((a[i] + 2 * m[i] + b[i] + 2) >> 2);
    }
}

}  // namespace

const char* KindName(Kind kind) {
    const SheetKind* s = FindKind(kind);
    return s ? s->name : "unknown";
}

// The first present file for each face, in the order in which Fonts::Get tries them. Faces without
// a file are left out, so the result can be shorter than the list of faces.
std::vector<std::string> PageFonts() {
    std::vector<std::string> v;
    for (const auto& list : FaceFiles())
        for (const std::string& f : list)
            if (FileExists(f)) {
                v.push_back(f);
                break;
            }
    return v;
}

pageroad::Image Page::Scanned() const {
    pageroad::Image im = pageroad::Image::Make(truth.pageW, truth.pageH, 24, truth.dpi);
    im.ydpi = truth.ydpi;
    // Taken over only when both buffers have the same size; a page that ended in an error has no
    // scanned pixels to give.
    if (rgb.size() == im.px.size()) im.px = rgb;
    return im;
}

std::vector<uint8_t> Page::Grey() const {
    std::vector<uint8_t> g(rgb.size() / 3);
    // The weights add up to 1000 and 500 rounds to the nearest value, so a neutral pixel keeps its
    // level: 38 in all channels stays 38.
    for (size_t i = 0; i < g.size(); ++i)
        g[i] = uint8_t((299 * rgb[3 * i] + 587 * rgb[3 * i + 1] + 114 * rgb[3 * i + 2] + 500) / 1000);
    return g;
}

// Problems are reported in page.error together with a page that is only partly filled, so callers
// have to check it before using the pixels or the truth.
Page MakePage(const PageOptions& o) {
    Page page;
    page.kind = o.kind;
    page.name = o.name.empty() ? KindName(o.kind) : o.name;
    if (!FindKind(o.kind)) {
        page.error = "no such kind of page";
        return page;
    }
    const SheetKind& sheetKind = *FindKind(o.kind);
    // The negated comparisons also refuse NaN. The limit of 20 degrees keeps the cosine well above
    // zero, which the page size and the division for sensorY below depend on.
    if (o.dpi < 50 || o.dpi > 1200 || o.ydpi < 0 || o.ydpi > 1200 || (o.ydpi && o.ydpi < 50) || !(o.scale >= 0.2 && o.scale <= 2) ||
        !(std::fabs(o.angle) <= 20)) {
        page.error = "page options out of range";
        return page;
    }
    const int xdpi = o.dpi, ydpi = o.ydpi ? o.ydpi : o.dpi;
    const double Wmm = sheetKind.w * o.scale, Hmm = sheetKind.h * o.scale;
    PageTruth& t = page.truth;
    t.dpi = xdpi;
    // Zero in the truth means square pixels, the same convention as in the options.
    t.ydpi = ydpi != xdpi ? ydpi : 0;
    t.angle = o.angle;

    // Has to outlive the drawing, since the sheet only points to it.
    Fonts fonts;
    Sheet s;
    s.kx = xdpi / 25.4, s.ky = ydpi / 25.4;
    s.W = int(std::lround(Wmm * s.kx)), s.H = int(std::lround(Hmm * s.ky));
    s.fonts = &fonts;
    s.rgb.resize(size_t(s.W) * s.H * 3);
    s.cover.assign(size_t(s.W) * s.H, 0);
    // Mixes the kind into the seed, so two kinds with the same seed do not share their random
    // values. The arithmetic is unsigned and wraps around by definition.
    std::mt19937 rng(o.seed * 2654435761u + uint32_t(o.kind) * 40503u + 17u);
    // The paper: the kind's tint with a faint unevenness across the sheet.
    {
        // Up to 3 levels along each axis, so at most 6 in the far corner. These two values are
        // drawn before any content and belong to the fixed sequence of a seed.
        const double gx = std::uniform_real_distribution<double>(-3, 3)(rng), gy = std::uniform_real_distribution<double>(-3, 3)(rng);
        for (int y = 0; y < s.H; ++y)
            for (int x = 0; x < s.W; ++x) {
                const double d = gx * x / s.W + gy * y / s.H;
                uint8_t* p = s.At(x, y);
                for (int c = 0; c < 3; ++c) p[c] = uint8_t(std::clamp(sheetKind.paper[c] + d, 0.0, 255.0));
            }
    }
    t.docW = s.W, t.docH = s.H;
    Writer w{s, t, rng};
    switch (o.kind) {
        case Kind::Invoice: DrawInvoice(w, Wmm, Hmm); break;
        case Kind::ApplicationForm: DrawApplicationForm(w, Wmm, Hmm); break;
        case Kind::Report: DrawReport(w, Wmm, Hmm); break;
        case Kind::DeliveryNote: DrawDeliveryNote(w, Wmm, Hmm); break;
        case Kind::SecurityForm: DrawSecurityForm(w, Wmm, Hmm); break;
        case Kind::Receipt: DrawReceipt(w, Wmm, Hmm); break;
        case Kind::BusinessCard: DrawBusinessCard(w, Wmm, Hmm); break;
        case Kind::Blank: DrawBlank(w, Wmm, Hmm); break;
        case Kind::Timetable: DrawTimetable(w, Wmm, Hmm); break;
    }
    // Known only after drawing, since faces are opened when first asked for. The blank page asks
    // for none and succeeds without any font.
    if (s.fontMissing) {
        page.error = "no font file of the page's faces is installed (fonts-liberation2, fonts-dejavu-core, fonts-freefont-ttf)";
        return page;
    }
    page.ink.resize(s.cover.size());
    // At least half covered counts as ink; fills, pens, stamp and dust never raised the coverage.
    for (size_t i = 0; i < s.cover.size(); ++i) page.ink[i] = s.cover[i] >= 128;
    // The sheet's pixels move into the page, so s.rgb must not be used from here on; its size and
    // scale still are.
    page.sheet = std::move(s.rgb);

    // The scan: the sheet turned about its centre on the backing, in millimetres so that each
    // axis keeps its resolution. A page point is centre + R(angle) * sheet point, the sheet's
    // rows going down to the right for a positive angle, as the cropper reports the skew.
    const double a = o.angle * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const double margin = 6, shadow = 1.0;
    // The upright box around the turned sheet plus a margin on each side: an A4 sheet at angle 0
    // gives 222 by 309 mm.
    const double pageWmm = Wmm * ca + Hmm * std::fabs(sa) + 2 * margin, pageHmm = Hmm * ca + Wmm * std::fabs(sa) + 2 * margin;
    t.pageW = int(std::ceil(pageWmm * s.kx)), t.pageH = int(std::ceil(pageHmm * s.ky));
    const double cxm = t.pageW / s.kx / 2, cym = t.pageH / s.ky / 2;
    const int background = 38;
    page.rgb.assign(size_t(t.pageW) * t.pageH * 3, uint8_t(background));
    const int W = s.W, H = s.H;
    for (int py = 0; py < t.pageH; ++py) {
        uint8_t* out = &page.rgb[size_t(py) * t.pageW * 3];
        const double dy = (py + 0.5) / s.ky - cym;
        for (int px = 0; px < t.pageW; ++px) {
            const double dx = (px + 0.5) / s.kx - cxm;
            // Goes backwards, from the page's pixel to the place on the sheet, so that every pixel
            // gets a value and no holes appear.
            const double um = dx * ca + dy * sa + Wmm / 2, vm = -dx * sa + dy * ca + Hmm / 2;  // sheet mm
            const double u = um * s.kx, v = vm * s.ky;                                      // sheet pixels
            // Far from the sheet the backing stays. One pixel more is let through on each side for
            // the soft edge, and at the foot the width of the shadow too.
            if (u < -1 || u > W + 1 || v < -1 || v > H + shadow * s.ky + 1) continue;
            if (v > H + 0.5) {
                // A near-black strip about 1 mm deep under the sheet's lower edge, only as wide as
                // the sheet.
                if (u >= 0 && u <= W) std::memset(out + 3 * px, 6, 3);
                continue;
            }
            // From coordinates that count pixel edges to those that count pixel centres: u = 0.5
            // is exactly pixel 0.
            const double fu = u - 0.5, fv = v - 0.5;
            const int iu = int(std::floor(fu)), iv = int(std::floor(fv));
            const double wu = fu - iu, wv = fv - iv;
            double acc[3] = {0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const int su = iu + (k & 1), sv = iv + (k >> 1);
                // The bits of k choose right and lower neighbour, and the four weights add up to
                // 1. With wu = 0.25 and wv = 0.5 they are 0.375, 0.125, 0.375 and 0.125.
                const double wt = ((k & 1) ? wu : 1 - wu) * ((k >> 1) ? wv : 1 - wv);
                if (su < 0 || sv < 0 || su >= W || sv >= H) {
                    // Neighbours off the sheet count as backing, so the paper's edge blends into
                    // it without a hard step.
                    for (int ch = 0; ch < 3; ++ch) acc[ch] += wt * background;
                } else {
                    const uint8_t* p = &page.sheet[(size_t(sv) * W + su) * 3];
                    for (int ch = 0; ch < 3; ++ch) acc[ch] += wt * p[ch];
                }
            }
            for (int ch = 0; ch < 3; ++ch) out[3 * px + ch] = uint8_t(std::lround(acc[ch]));
        }
    }
    // Comes before the noise, which would otherwise be smoothed away with the picture.
    Blur(page.rgb, t.pageW, t.pageH);
    // Sensor noise: one grey value per pixel and a little more per channel.
    {
        std::normal_distribution<float> grain(0.f, 2.2f), channel(0.f, 0.8f);
        for (size_t i = 0; i < page.rgb.size(); i += 3) {
            // Shared by the three channels, so the grain is mostly grey with just a slight tint
            // from the second term.
            const float g = grain(rng);
            for (int c = 0; c < 3; ++c)
                page.rgb[i + size_t(c)] = uint8_t(std::clamp(std::lround(page.rgb[i + size_t(c)] + g + channel(rng)), 0L, 255L));
        }
    }
    // The forward turn, the inverse of the one in the loop: from millimetres off the sheet's
    // centre to a page pixel. Taking off 0.5 goes from edge-based coordinates to the pixel's
    // index.
    auto corner = [&](double um, double vm) {
        const double x = cxm + um * ca - vm * sa, y = cym + um * sa + vm * ca;
        return Point{int(std::lround(x * s.kx - 0.5)), int(std::lround(y * s.ky - 0.5))};
    };
    // In the order top left, bottom left, bottom right, top right of the upright sheet.
    t.corners[0] = corner(-Wmm / 2, -Hmm / 2);
    t.corners[1] = corner(-Wmm / 2, Hmm / 2);
    t.corners[2] = corner(Wmm / 2, Hmm / 2);
    t.corners[3] = corner(Wmm / 2, -Hmm / 2);
    t.sensorX = cxm;
    // In millimetres from the page's top: where the sheet's upper edge crosses the middle column.
    // Along that column the edge lies half the sheet's height divided by the cosine above the
    // centre.
    t.sensorY = cym - (Hmm / 2) / ca;
    return page;
}

std::vector<PageOptions> BenchPages() {
    std::vector<PageOptions> v;
    uint32_t seed = 101;
    const double angles[] = {1.5, -2.1, 0.8, 2.4, -1.2, 1.9, -0.7, 1.1, -1.6};
    int i = 0;
    // An empty name makes MakePage use the name of the kind; ydpi 0 means the same resolution on
    // both axes.
    for (const SheetKind& k : kKinds) v.push_back({k.kind, 300, 0, angles[i++ % 9], 1.0, seed++, ""});
    v.push_back({Kind::Invoice, 200, 0, -1.8, 1.0, seed++, "invoice 200 dpi"});
    v.push_back({Kind::ApplicationForm, 150, 0, 1.3, 1.0, seed++, "application form 150 dpi"});
    // The one page here with different resolutions across and down.
    v.push_back({Kind::DeliveryNote, 200, 100, 2.5, 1.0, seed++, "delivery note 200x100 dpi"});
    return v;
}

// Small sheets with fixed seeds, so the same pages come out on each call. At scale 0.6 the type
// keeps its size and the tables have fewer or lower rows.
std::vector<PageOptions> TestPages() {
    return {
        {Kind::Invoice, 200, 0, 1.4, 0.6, 7, "small invoice"},
        {Kind::ApplicationForm, 200, 0, -1.1, 0.6, 8, "small application form"},
        {Kind::Timetable, 150, 0, 0.9, 0.6, 9, "small timetable"},
        {Kind::Receipt, 200, 0, -1.7, 1.0, 10, "receipt"},
        {Kind::BusinessCard, 300, 0, 1.2, 1.0, 11, "business card"},
    };
}

}  // namespace pagegen
