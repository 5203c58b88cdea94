// The 3 x 3 neighbourhood cursor.
#include "cimp_matrix_internal.h"

namespace CImpMatrix {

using cimp_matrix::fail;

// The cursor starts unplaced: x and y are 0 but word is null, so SetPos has to run before Erase,
// which stores through word.
CImpMtx::CImpMtx(CImpImage& im) : x(0), y(0), image(&im), word(nullptr), above(0), current(0), below(0) {}

CImpMtx::CImpMtx(CImpImage* im) : x(0), y(0), image(im), word(nullptr), above(0), current(0), below(0) {}

// Both cursors refer to the same image, yet each caches its own three words: an Erase through one
// leaves the other's current as it was.
CImpMtx::CImpMtx(const CImpMtx& o)
    : x(o.x), y(o.y), image(o.image), word(o.word), above(o.above), current(o.current), below(o.below) {}

CImpMtx& CImpMtx::operator=(const CImpMtx& o) {
    if (this == &o) return *this;
    x = o.x;
    y = o.y;
    word = o.word;
    above = o.above;
    current = o.current;
    below = o.below;
    if (image && o.image && image != o.image) image->Set(*o.image);
    return *this;
}

// The image is only pointed to, never freed here, so it must outlive the cursor.
CImpMtx::~CImpMtx() {}

void CImpMtx::bad_image() { fail(IMP_ERR_INVALID_ARG, __LINE__); }

void CImpMtx::bad_move() { fail(IMP_ERR_INVALID_ARG, __LINE__); }

CImpMtx& CImpMtx::SetPos(int px, int py) {
    check_image();
    // The first and last rows are refused because the rows above and below are loaded too; with
    // height 5, py may be 1 to 3. Edge columns are accepted.
    if (px < 0 || px >= image->width || py < 1 || py > image->height - 2) fail(IMP_ERR_INVALID_ARG, __LINE__);
    x = px;
    y = py;
    const ptrdiff_t s = image->xbyte;
    word = image->lp(py) + 4 * (ptrdiff_t)(px >> 5);
    above = load_word(word - s);
    current = load_word(word);
    below = load_word(word + s);
    return *this;
}

CImpMtx& CImpMtx::SetPos(const POINT& pt) { return SetPos(pt.x, pt.y); }

CImpMtx& CImpMtx::SetPos(const POINT* pt) {
    if (!pt) fail(IMP_ERR_INVALID_ARG, __LINE__);
    return SetPos(pt->x, pt->y);
}

CImpMtx& CImpMtx::Erase() {
    check_image();
    // Column 0 of a word is its top bit: x = 37 lies in word 1 at bit offset 5, mask 0x04000000.
    // Updating current keeps the cache equal to the stored word.
    current &= ~(0x80000000u >> (x & 31));
    imp::store_be32(word, current);
    return *this;
}

// The cursor stays at the new position afterwards.
DWORD CImpMtx::GetMatrix(int px, int py) {
    SetPos(px, py);
    return GetMatrix();
}

CImpMtx& CImpMtx::MovePos(int px, int py) {
    const int dx = px - x, dy = py - y;
    // Staying put reloads nothing, so the cached words are kept.
    if (dx == 0 && dy == 0) return *this;
    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) {
        // One step right and up, dx = 1 and dy = -1, reads kDir[0][2] = 1. The centre's -1 is
        // never reached, since a zero move has already returned.
        static const signed char kDir[3][3] = {{3, 2, 1}, {4, -1, 0}, {5, 6, 7}};  // [dy + 1][dx + 1]
        return MovePos((int)kDir[dy + 1][dx + 1]);
    }
    return SetPos(px, py);
}

CImpMtx& CImpMtx::MovePos(const POINT& pt) { return MovePos(pt.x, pt.y); }

CImpMtx& CImpMtx::MovePos(const POINT* pt) {
    if (!pt) fail(IMP_ERR_INVALID_ARG, __LINE__);
    return MovePos(pt->x, pt->y);
}

namespace {
// Out-of-line copies of the inline members, so that the library exports them as well.
struct InlineMembers {
    POINT (CImpMtx::*pos)() const;
    const CImpImage& (CImpMtx::*img)() const;
    int (CImpMtx::*pix)() const;
    DWORD (CImpMtx::*matrix)() const;
    CImpMtx& (CImpMtx::*move)(int);
};
// The member pointer types select the overloads of GetMatrix and MovePos; the attribute keeps this
// otherwise unreferenced table from being dropped.
__attribute__((used)) const InlineMembers kInlineMembers = {&CImpMtx::GetPos, &CImpMtx::GetImage, &CImpMtx::GetPix,
                                                             &CImpMtx::GetMatrix, &CImpMtx::MovePos};
}  // namespace

}  // namespace CImpMatrix
