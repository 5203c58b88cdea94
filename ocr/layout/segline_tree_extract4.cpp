// The text-block tree of a page region, built by recognition: seeds grown into blocks of
// characters (column step), blocks split into rows (line step), blocks joined, hand-written
// rows taken out, and blocks grouped.
#include "segline_tree_extract4.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <vector>

#include "O9ipocrcore_recog.h"
#include "engineparam.h"
#include "memcorewrapper.h"
#include "profiler.h"

namespace {

using obj = ocr_layout_object;
using olist = ocr_object_list;

// ---- Small list and box tools. Memory failures throw; the step entries turn them into 1.

struct tree_failure {
    int code;
};

// A refused append becomes an exception here, so a caller that has just made an object must still
// free it itself: until the append succeeds no list holds it.
void push(olist* l, obj* o) {
    if (segline_list_append(l, o)) throw std::bad_alloc();
}
obj* at(const olist* l, int i) { return l->items[i]; }
// Compares pointers, not boxes, so two objects with equal coordinates stay distinct. A null list
// or an absent object gives -1, which erase_at ignores; that is why erase can pass the result
// straight on.
int index_of(const olist* l, const obj* o) {
    for (int i = 0; l && i < l->count; ++i)
        if (l->items[i] == o) return i;
    return -1;
}
bool holds(const olist* l, const obj* o) { return index_of(l, o) >= 0; }
// Takes the pointer out and closes the gap, keeping the order of the rest. The object itself is
// not freed: whoever erases must hold it in another list or free it. Loops that erase at their own
// index must not advance afterwards, because the next item has moved into that place.
void erase_at(olist* l, int i) {
    if (i < 0 || i >= l->count) return;
    memmove(l->items + i, l->items + i + 1, sizeof(obj*) * size_t(l->count - i - 1));
    if (--l->count == 0) segline_list_clear(l);
}
void erase(olist* l, const obj* o) { erase_at(l, index_of(l, o)); }
// The list is emptied before the copy, so the vector has to be a snapshot of its own. Items that
// were in the list and are not in the vector are dropped without being freed.
void assign(olist* l, const std::vector<obj*>& v) {
    segline_list_clear(l);
    for (obj* o : v) push(l, o);
}
// A snapshot of the pointers, for loops that change the list while they walk over it. A null list
// gives an empty vector.
std::vector<obj*> items(const olist* l) {
    std::vector<obj*> v;
    for (int i = 0; l && i < l->count; ++i) v.push_back(l->items[i]);
    return v;
}

// Either returns an object or throws, so callers need no null test. With geometry the new object
// starts on that box; with null the box stays as the object was created and the caller sets it.
obj* make(uint16_t kind, const obj* geometry) {
    obj* o = segline_new_object(kind, OCR_STATE_FREE, OCR_DIR_NONE);
    if (!o) throw std::bad_alloc();
    if (geometry) segline_copy_boxes(geometry, o);
    return o;
}
// The coordinates are narrowed to 16 bits without a check. The range has to be tested before the
// call, as recut_seed does for boxes that come back from recognition.
obj* make_box(uint16_t kind, int x1, int y1, int x2, int y2) {
    obj* o = make(kind, nullptr);
    o->x1 = uint16_t(x1);
    o->y1 = uint16_t(y1);
    o->x2 = uint16_t(x2);
    o->y2 = uint16_t(y2);
    return o;
}

bool meets(const obj* a, const obj* b) { return segline_boxes_intersect(a, b) != 0; }
// Both ends of a box belong to it, so boxes that share a single coordinate line meet: 0..10 and
// 10..20 do, 0..10 and 11..20 do not.
bool meets_box(const obj* a, const ocr_layout_box& b) {
    return b.x2 >= a->x1 && b.y2 >= a->y1 && a->x2 >= b.x1 && a->y2 >= b.y1;
}
bool x_meet(const obj* a, const obj* b) { return a->x2 >= b->x1 && b->x2 >= a->x1; }
bool y_meet(const obj* a, const obj* b) { return a->y2 >= b->y1 && b->y2 >= a->y1; }
ocr_layout_box box_of(const obj* o) { return {o->x1, o->y1, o->x2, o->y2}; }
ocr_layout_box union_of(const obj* a, const obj* b) {
    return {std::min(a->x1, b->x1), std::min(a->y1, b->y1), std::max(a->x2, b->x2), std::max(a->y2, b->y2)};
}
// 1 when no object of the list other than a and b meets the union box of a and b.
bool nothing_between(const obj* a, const obj* b, const olist* l) {
    return segline_no_object_between(a, b, l) != 0;
}
// Coordinates are inclusive, hence the 1: a box with x1 = x2 is one pixel wide.
int width(const obj* o) { return o->x2 - o->x1 + 1; }
int height(const obj* o) { return o->y2 - o->y1 + 1; }
// A box one pixel wide or high counts as thin here, not just an inverted one. Splits use this to
// throw away slivers left at the edge of a cut.
bool thin_or_inverted(const obj* o) { return o->x2 <= o->x1 || o->y2 <= o->y1; }

// An object without children keeps the box it has. Boxes must therefore be fitted from the bottom
// up, and an emptied object does not shrink by itself.
void fit(obj* o) { segline_tree_extract4_union_box(o); }
// In the column step a block has one row that collects its characters in whatever direction they
// lie, so this row is the whole block. The split into real rows comes with the line step.
obj* first_row(obj* block) { return block->children.count ? block->children.items[0] : nullptr; }

// Every component of every character of the block (rows, characters, components).
std::vector<obj*> block_components(const obj* block) {
    // A component that two characters share is listed once for each of them, so the result may
    // hold duplicates.
    std::vector<obj*> v;
    for (int r = 0; r < block->children.count; ++r) {
        const obj* row = block->children.items[r];
        for (int c = 0; c < row->children.count; ++c) {
            const obj* ch = row->children.items[c];
            for (int k = 0; k < ch->children.count; ++k) v.push_back(ch->children.items[k]);
        }
    }
    return v;
}
std::vector<obj*> block_chars(const obj* block) {
    std::vector<obj*> v;
    for (int r = 0; r < block->children.count; ++r) {
        const obj* row = block->children.items[r];
        for (int c = 0; c < row->children.count; ++c) v.push_back(row->children.items[c]);
    }
    return v;
}
// Characters first, then their row, then the block: each box is the union of the boxes one level
// below, so another order would build on stale boxes.
void fit_block(obj* block) {
    for (int r = 0; r < block->children.count; ++r) {
        obj* row = block->children.items[r];
        for (int c = 0; c < row->children.count; ++c) fit(row->children.items[c]);
        fit(row);
    }
    fit(block);
}

// The extent of a box along an axis (1 y, 2 x).
void extent(const obj* o, int axis, int* s, int* e) {
    if (axis == 1) {
        *s = o->y1;
        *e = o->y2;
    } else {
        *s = o->x1;
        *e = o->x2;
    }
}
// 1 kept side, 2 other side, 0 straddles.
int side_of(const obj* o, int a, int axis, int side) {
    // The cut coordinate belongs to the kept side. With a = 50 and side 1 or 2, 50..60 is kept and
    // 30..49 is the other side; with side 0 or 3, 30..50 is kept and 51..60 is the other. A box
    // 45..55 straddles in both cases. Sides 1 and 2 keep the higher coordinates, sides 0 and 3 the
    // lower ones.
    int s, e;
    extent(o, axis, &s, &e);
    if (side == 1 || side == 2) {
        if (s >= a) return 1;
        if (e < a) return 2;
    } else {
        if (e <= a) return 1;
        if (s > a) return 2;
    }
    return 0;
}

// Centres along the line: p + (q - p) / 2 for pitches, p + (q - p + 1) / 2 for the join tests.
int centre(int p, int q) { return p + (q - p) / 2; }
// Rounds a half up where centre rounds it down: for 10..15 centre gives 12 and this gives 13.
// Distances should be taken between centres of the same kind.
int centre1(int p, int q) { return p + (q - p + 1) / 2; }

// ---- The per-character distance table: the rows whose statistics are known here; every
// other code is judged by its code range.
const tb_char_distance_row kDistanceTable[] = {
    {0x21, 503.05, 124.42, 262, 935, {545, 608, 816}},
    {0x30, 460.81, 64.79, 309, 751, {493, 508, 622}},
    {0x41, 530.32, 120.56, 326, 852, {592, 653, 809}},
    {0x82A0, 821.25, 116.95, 550, 1316, {896, 918, 1107}},
    {0x93FA, 742.67, 110.52, 561, 1302, {792, 818, 1022}},
    {0xEAA1, 0, 0, 0, 0, {-1, -1, -1}},
};

// Orders by code alone. bsearch needs the table in ascending order of this comparison, so a new
// row has to go in at its sorted place.
int compare_code(const void* key, const void* row) {
    const uint16_t a = *static_cast<const uint16_t*>(key);
    const uint16_t b = static_cast<const tb_char_distance_row*>(row)->code;
    return a < b ? -1 : a > b ? 1 : 0;
}

// Returns 1 for a confident reading, 0 for a rejected one and -1 for a doubtful one; a smaller
// distance is better. For a code from 0x889F to 0x9FF8, 1300 gives 1, 1400 gives -1 and 1600 gives
// 0.
int judge_by_code_range(uint16_t code, int distance) {
    int confident, doubtful;
    if (code < 0x889F) {
        confident = 978;
        doubtful = 1110;
    } else if (code < 0x9FF9) {
        confident = 1374;
        doubtful = 1553;
    } else if (code < 0xEAA1) {
        confident = 1542;
        doubtful = 1640;
    } else {
        confident = 1200;
        doubtful = 1300;
    }
    if (distance <= confident) return 1;
    if (distance > doubtful) return 0;
    return -1;
}

// The records a text reading hands back that are not characters: the end record and the
// control codes of the result stream.
bool not_a_character(const ocr_result_char& r) {
    // Looks at the first candidate alone. The code 0xFFFE marks the end record just in combination
    // with the distance 1; with another distance the record still counts as a character.
    const ocr_candidate& c = r.candidates[0];
    return (c.code == 0xFFFE && c.distance == 1) || c.code == 10 || c.code == 11 || c.code == 12;
}

// ---- Recognition arguments.
ocr_image_args recognition_args(const ocr_image_args* work, const tb_second_image* second, int scale,
                                const obj* o) {
    // Builds the image and the box for a reading of the object. The same tree coordinates can be
    // read from the work image directly or, scaled, from a second image, so the callers need not
    // know which one is used.
    ocr_image_args a{};
    int x1 = o->x1, y1 = o->y1, x2 = o->x2, y2 = o->y2;
    // Both a second image and a nonzero scale are needed to read from it. If either is missing,
    // the reading falls back to the work image with the box unchanged.
    if (second && scale) {
        a.resolution_and_stride = OCR_IMAGE_WORD(second->resolution, second->bytes_per_line);
        a.height = second->height;
        a.bits = second->bits;
        // Box coordinates are relative to the region, so its start is added before scaling, with x
        // rounded down to a multiple of 8 and y taken as it is. With a start x of 21 and scale 2,
        // a box x of 5 becomes (5 + 16) * 2 = 42. recut_seed undoes this same mapping, so the two
        // have to change together.
        const int sx = OCR_POINT_X(work->start) / 8 * 8, sy = OCR_POINT_Y(work->start);
        x1 = (x1 + sx) * scale;
        y1 = (y1 + sy) * scale;
        x2 = (x2 + sx) * scale;
        y2 = (y2 + sy) * scale;
    } else {
        a.resolution_and_stride = work->resolution_and_stride;
        a.height = work->height;
        a.bits = work->bits;
    }
    a.start = OCR_POINT(x1, y1);
    a.end = OCR_POINT(x2, y2);
    return a;
}

// Shared by the character and the text reading, so both run with the same settings.
ocr_recog_options recognition_options() {
    ocr_recog_options o{};
    o.mode = 2;
    o.categories = 0x1ffff;
    return o;
}

// ---- The extraction's shared state.
struct ctx {
    // The components of the region that the step works on. Steps add to this list and erase from
    // it when they split, re-cut or remove components; characters point at the same objects, so
    // whoever frees a component has to take it out of here as well.
    olist* comps;
    // Boxes that blocks must not grow or join across. May be null, which means there are none.
    olist* areas;
    // May be null, together with the parameters, for work that just cuts and neither reads nor
    // measures the image.
    const ocr_image_args* work;
    const tb_extract_params* p;
    const tb_second_image* second;
    int scale;
};

struct reading {
    // Both fields at 0xFFFF mean that nothing was read; judged tests for exactly this pair.
    uint16_t code = 0xFFFF;
    uint16_t distance = 0xFFFF;
};

// Reads the object as one character; 0 or 8 are readings (8: none), other codes fail.
int read_char(const ctx& c, const obj* o, ocr_candidate pairs[10], reading* best) {
    // The slots are set to code 0 and the worst distance before the call, so a slot the engine
    // leaves alone can be told from a candidate afterwards.
    tb_candidates buffer{10, pairs};
    for (int k = 0; k < 10; ++k) pairs[k] = {0, 0xFFFF};
    int rc = segline_tree_extract4_recognize_char(c.work, c.second, c.scale, o, &buffer);
    *best = reading{};
    // Code 0 in the first slot means no candidate arrived. The reading then stays at its unread
    // value, which judge treats as rejected.
    if (rc == 0 && pairs[0].code != 0) *best = {pairs[0].code, pairs[0].distance};
    // 8 is folded into success with an empty reading, so an object nothing can be read from does
    // not stop the extraction. The other nonzero codes go up to the caller and end the step.
    return rc == 8 ? 0 : rc;
}

// Reads the object as text; the records are the caller's (freed with ocr_mem_free).
int read_text(const ctx& c, const obj* o, ocr_result* r) {
    *r = ocr_result{};
    // On a nonzero code the result is emptied, so the caller sees no characters and holds no
    // records. 8 is then reported as success with nothing read, as in read_char.
    int rc = segline_tree_extract4_recognize_text(c.work, c.second, c.scale, o, r);
    if (rc) {
        *r = ocr_result{};
        return rc == 8 ? 0 : rc;
    }
    return 0;
}

bool judged(const reading& r) { return r.code != 0xFFFF || r.distance != 0xFFFF; }
// An object that was not read gets 0, the same answer as a rejected one, without asking the table.
int judge(const reading& r) { return judged(r) ? segline_tree_extract4_judge_char(r.code, r.distance) : 0; }

}  // namespace

// ---------------------------------------------------------------------------------------
// Parameters, table, judgement, recognition.

const char* const kTreeExtractLabels[7] = {
    "\x54\x42\x91\x4f\x8f\x88\x97\x9d\x81\x69\x54\x42\x92\x8a\x8f\x6f\x81\x6a",          // pre-processing
    "\x92\x69\x92\x8a\x8f\x6f\x81\x69\x54\x42\x92\x8a\x8f\x6f\x81\x6a",                  // columns
    "\x8d\x73\x92\x8a\x8f\x6f\x81\x69\x54\x42\x92\x8a\x8f\x6f\x81\x6a",                  // lines
    "\x8c\x8b\x8d\x87\x95\xaa\x94\x7a\x81\x69\x54\x42\x92\x8a\x8f\x6f\x81\x6a",          // joining
    "\x8e\xe8\x8a\x88\x81\x69\x54\x42\x92\x8a\x8f\x6f\x81\x6a",                          // hand-written
    "\x83\x4f\x83\x8b\x81\x5b\x83\x76\x81\x69\x54\x42\x92\x8a\x8f\x6f\x81\x6a",          // grouping
    "\x54\x42\x8c\xe3\x8f\x88\x97\x9d\x81\x69\x54\x42\x92\x8a\x8f\x6f\x81\x6a",          // post-processing
};

// Both lists are positional: the first real goes to growth_gap_x and the first integer to
// tiny_side, the rest follow in the order of the struct.
tb_extract_params segline_tree_extract4_default_params() {
    static const double reals[12] = {1.0, 1.0, 0.1, 0.1, 0.3, 0.25, 0.4, 0.2, 0.5, 0.2, 0.2, 0.15};
    static const int32_t integers[12] = {3, 10, 5, 1, 0, 0, 0, 1000, 1000, 1500, 0, 5};
    return segline_tree_extract4_params(reals, integers);
}

tb_extract_params segline_tree_extract4_params(const double reals[12], const int32_t integers[12]) {
    // Fills twelve consecutive doubles from growth_gap_x on and twelve consecutive 32-bit integers
    // from tiny_side on. The struct must keep both runs unbroken and in this order; a field moved
    // or inserted there would shift the values after it with no error.
    tb_extract_params p{};
    double* r = &p.growth_gap_x;
    int32_t* n = &p.tiny_side;
    for (int i = 0; i < 12; ++i) {
        r[i] = reals[i];
        n[i] = integers[i];
    }
    return p;
}

// The table is static and stays the module's own. The count may be left out with a null pointer.
const tb_char_distance_row* segline_tree_extract4_distance_table(int* count) {
    if (count) *count = int(sizeof(kDistanceTable) / sizeof(kDistanceTable[0]));
    return kDistanceTable;
}

// Judges by the character's own statistics when the table has usable ones, otherwise by its code
// range. The answers are those of judge_by_code_range: 1 confident, -1 doubtful, 0 rejected.
int segline_tree_extract4_judge_char(uint16_t code, int distance) {
    const void* found = bsearch(&code, kDistanceTable, sizeof(kDistanceTable) / sizeof(kDistanceTable[0]),
                                sizeof(kDistanceTable[0]), compare_code);
    const auto* row = static_cast<const tb_char_distance_row*>(found);
    // A row can stand in the table without statistics: the one for 0xEAA1 has mean 0 and levels of
    // -1, so that code goes on to the range limits.
    if (row && row->mean >= 0.01 && row->deviation >= 0.01 && row->levels[2] != -1) {
        if (distance <= row->levels[2]) return 1;
        // The upper limit is the larger of the recorded maximum and the mean plus four deviations.
        // For 0x30 the maximum wins, 751 against about 720, so a distance of 700 is doubtful and
        // 800 rejected. For 0x21 the deviations win, about 1001 against 935.
        if (distance > std::max(double(row->maximum), row->mean + 4 * row->deviation)) return 0;
        return -1;
    }
    return judge_by_code_range(code, distance);
}

int segline_tree_extract4_recognize_char(const ocr_image_args* work, const tb_second_image* second, int scale,
                                         const ocr_layout_object* object, tb_candidates* out) {
    // A missing argument gives 8, the code read_char treats as nothing read, not as a failure.
    if (!work || !object || !out || !out->pairs) return 8;
    ocr_char_result r{};
    r.count = int16_t(out->capacity);
    r.candidates = out->pairs;
    ocr_status st = zuvo_ocr_char(recognition_args(work, second, scale, object), recognition_options(), nullptr, &r);
    // Just the low 16 bits of the status are passed on as the result code.
    return st ? int(st & 0xFFFF) : 0;
}

// Runs in two stages: zuvo_ocr_text reads the box and reports how many records there are, then
// zuvo_ocr_result fetches them into a buffer of that size. On success the caller owns the buffer;
// on failure it has already been freed here and the result stays empty.
int segline_tree_extract4_recognize_text(const ocr_image_args* work, const tb_second_image* second, int scale,
                                         const ocr_layout_object* object, ocr_result* result) {
    if (!work || !object || !result) return 8;
    *result = ocr_result{};
    ocr_text_info info{};
    ocr_status st = zuvo_ocr_text(recognition_args(work, second, scale, object), recognition_options(), &info);
    if (st) return int(st & 0xFFFF);
    // No characters is a success with an empty result, reached before anything is allocated.
    if (info.char_count == 0) return 0;
    auto* chars =
        static_cast<ocr_result_char*>(ocr_mem_calloc(info.char_count, sizeof(ocr_result_char), OCR_MEM_HERE));
    if (!chars) return 1;
    ocr_result r{};
    r.chars = chars;
    r.char_count = info.char_count;
    st = zuvo_ocr_result(&r);
    if (st) {
        ocr_mem_free(chars, OCR_MEM_HERE);
        return int(st & 0xFFFF);
    }
    result->chars = chars;
    // The count is capped at the number of records allocated, so a reader of the result stays
    // inside the buffer whatever count the fetch reports.
    result->char_count = std::min<uint32_t>(r.char_count, info.char_count);
    return 0;
}

// ---------------------------------------------------------------------------------------
// Tree helpers.

void segline_tree_extract4_free_object(ocr_layout_object* object, uint16_t keep_kind) {
    // An object of the kept kind ends the descent, so it survives together with everything below
    // it. Called with OCR_KIND_COMPONENT on a block, this frees block, rows and characters and
    // leaves the components, which belong to the component list.
    if (!object || object->kind == keep_kind) return;
    for (int i = 0; i < object->children.count; ++i)
        segline_tree_extract4_free_object(object->children.items[i], keep_kind);
    segline_free_object(object);
}

// The list ends up empty even when some of its objects were spared, so the kept ones must be
// reachable from somewhere else.
void segline_tree_extract4_free_list(ocr_object_list* list, uint16_t keep_kind) {
    if (!list) return;
    for (int i = 0; i < list->count; ++i) segline_tree_extract4_free_object(list->items[i], keep_kind);
    segline_list_clear(list);
}

// Starts from the first child and not from the object's own box, so the box can shrink as well as
// grow. Without children nothing changes.
void segline_tree_extract4_union_box(ocr_layout_object* o) {
    if (!o || o->children.count == 0) return;
    const obj* f = o->children.items[0];
    ocr_layout_box b = box_of(f);
    for (int i = 1; i < o->children.count; ++i) {
        const obj* c = o->children.items[i];
        b = {std::min(b.x1, c->x1), std::min(b.y1, c->y1), std::max(b.x2, c->x2), std::max(b.y2, c->y2)};
    }
    o->x1 = b.x1;
    o->y1 = b.y1;
    o->x2 = b.x2;
    o->y2 = b.y2;
}

// Goes down through all levels. The mark is scratch space shared by several steps: in the column
// step 1 means a component is free and 0 that it is taken. A step that relies on marks has to set
// them itself first.
void segline_tree_extract4_mark_all(ocr_object_list* list, int16_t value) {
    for (int i = 0; list && i < list->count; ++i) {
        obj* o = list->items[i];
        o->mark = value;
        segline_tree_extract4_mark_all(&o->children, value);
    }
}

// The recursion comes back with the children already fitted, and the second loop then fits the
// objects of this level, so boxes are rebuilt from the bottom up along with the parents.
void segline_tree_extract4_set_parents(ocr_object_list* list, ocr_layout_object* parent) {
    for (int i = 0; list && i < list->count; ++i) {
        obj* o = list->items[i];
        segline_tree_extract4_set_parents(&o->children, o);
        o->parent = parent;
    }
    for (int i = 0; list && i < list->count; ++i) fit(list->items[i]);
}

// Tests whether the box lies across one of the four border lines of the frame. A box wholly inside
// gives 0, and so does one wholly outside that reaches no line.
int segline_tree_extract4_touches_frame(const ocr_layout_object* b, int ax, int ay, int bx, int by) {
    const bool xMeets = b->x2 >= ax && b->x1 <= bx, yMeets = b->y2 >= ay && b->y1 <= by;
    if (b->y1 <= ay && ay <= b->y2 && xMeets) return 1;
    if (b->y1 <= by && by <= b->y2 && xMeets) return 1;
    if (b->x1 <= ax && ax <= b->x2 && yMeets) return 1;
    if (b->x1 <= bx && bx <= b->x2 && yMeets) return 1;
    return 0;
}

int segline_tree_extract4_is_noise(const ocr_layout_object* c, int ax, int ay, int bx, int by,
                                   const tb_extract_params& p) {
    // Inverted boxes and those one pixel thick go first. After this test both sides are at least
    // 2, which the divisions below depend on.
    if (c->x2 < c->x1 || c->y2 < c->y1 || c->y1 == c->y2 || c->x1 == c->x2) return 1;
    const int w = width(c), h = height(c);
    if (h <= p.tiny_side && w <= p.tiny_side) return 1;
    // Long or thin shapes are dropped just where they lie across the frame; the same shape in the
    // middle of the region is kept.
    if (!segline_tree_extract4_touches_frame(c, ax, ay, bx, by)) return 0;
    // The division is an integer one. With a ratio limit of 10, a box of 59 by 6 gives 9 and
    // passes this test, one of 60 by 6 is noise.
    if (w / h >= p.elongation_ratio || h / w >= p.elongation_ratio) return 1;
    return h <= p.thin_side || w <= p.thin_side ? 1 : 0;
}

// ---------------------------------------------------------------------------------------
// Cutting and row statistics.

int segline_tree_extract4_row_pitch(ocr_layout_object* row) {
    // Gives the mean distance between character centres along the row, 0 when there is none to
    // measure and -1 for a row without direction 1 or 2. As side effects the characters end up
    // sorted along the line and their marks overwritten, so a caller in the middle of its own
    // marking must not call it.
    if (!row) return 0;
    const int d = row->direction;
    if (d != 1 && d != 2) return -1;
    obj** a = row->children.items;
    const int n = row->children.count;
    if (n < 2) return 0;
    std::sort(a, a + n, [d](const obj* p, const obj* q) { return d == 1 ? p->x1 < q->x1 : p->y1 < q->y1; });
    for (int i = 0; i < n; ++i) a[i]->mark = 1;
    long sum = 0;
    int previous = -1;
    for (int i = 0; i < n; ++i) {
        if (a[i]->mark != 1) continue;
        obj* head = a[i];
        head->mark = 0;
        // Characters that overlap the current one along the line are unmarked too and add no
        // centre of their own, so stacked parts are not measured as a pitch.
        for (int k = 0; k < n; ++k)
            if (a[k]->mark == 1 && (d == 1 ? x_meet(a[k], head) : y_meet(a[k], head))) a[k]->mark = 0;
        const int c = d == 1 ? centre(head->x1, head->x2) : centre(head->y1, head->y2);
        if (previous >= 0) sum += c - previous;
        previous = c;
    }
    // For characters at 0..9, 20..29 and 40..49 the centres are 4, 24 and 44; the sum is 40 and,
    // divided by 2, the pitch is 20.
    if (sum <= 0) return 0;
    return int(sum / (n - 1));
}

// Makes the statistics of a block valid again after its rows or characters have changed. Boxes are
// refitted first because the sizes are taken from them: the size of a row is its thickness across
// the line, its gap the pitch of its characters.
void segline_tree_extract4_set_direction(ocr_layout_object* block, int d) {
    if (!block) return;
    long sizes = 0, pitches = 0;
    const int n = block->children.count;
    for (int r = 0; r < n; ++r) {
        obj* row = block->children.items[r];
        for (int c = 0; c < row->children.count; ++c) fit(row->children.items[c]);
        fit(row);
        row->direction = uint16_t(d);
        if (d == 1) row->char_size = uint16_t(height(row));
        if (d == 2) row->char_size = uint16_t(width(row));
        row->gap = uint16_t(segline_tree_extract4_row_pitch(row));
        sizes += row->char_size;
        pitches += row->gap;
    }
    // The block gets the whole-number mean of its rows: heights of 20 and 23 give 21. A block
    // without rows gets 0, which also avoids a division by zero.
    block->direction = uint16_t(d);
    block->char_size = uint16_t(n ? sizes / n : 0);
    block->gap = uint16_t(n ? pitches / n : 0);
    fit(block);
}

// The character in the middle by area gives a typical size that a few specks or merged shapes do
// not pull away. It stays part of the block and must not be freed. Null stands for an empty block
// as well as for a lack of memory, so callers have to test for it.
ocr_layout_object* segline_tree_extract4_median_char(const ocr_layout_object* block) {
    if (!block) return nullptr;
    std::vector<obj*> chars;
    try {
        chars = block_chars(block);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (chars.empty()) return nullptr;
    auto area = [](const obj* o) { return long(o->x2 - o->x1) * long(o->y2 - o->y1); };
    std::sort(chars.begin(), chars.end(), [&](const obj* a, const obj* b) { return area(a) < area(b); });
    // With an even number this is the upper of the two middle ones: of four characters the third
    // smallest.
    return chars[chars.size() / 2];
}

namespace {

// Direction of a node after a child cut: blocks get their statistics again.
void redirect(obj* node, int d) {
    if (node->kind == OCR_KIND_TEXT_BLOCK) segline_tree_extract4_set_direction(node, d);
    else node->direction = uint16_t(d);
}

// Cuts a block in two between characters, or leaves it exactly as it was. Both halves come out
// with their characters in one single row, whatever rows there were. The other half is appended to
// the list, so callers recognise a successful cut by the grown count.
void cut_block(olist* blocks, obj* block, int a, int axis, int side) {
    std::vector<obj*> kept, other;
    for (int r = 0; r < block->children.count; ++r) {
        const obj* row = block->children.items[r];
        for (int c = 0; c < row->children.count; ++c) {
            obj* ch = row->children.items[c];
            int s = side_of(ch, a, axis, side);
            if (s == 0) return;  // a character straddles the cut
            (s == 1 ? kept : other).push_back(ch);
        }
    }
    // With all characters on one side there is nothing to separate, and no empty block may be
    // made.
    if (kept.empty() || other.empty()) return;
    const int d = block->direction;
    obj* keptRow = make(OCR_KIND_LINE, block);
    obj* otherBlock = make(OCR_KIND_TEXT_BLOCK, block);
    obj* otherRow = make(OCR_KIND_LINE, block);
    // The new pieces are completed before the block is touched. If memory runs out here, they are
    // freed and the block still has its old rows.
    try {
        assign(&keptRow->children, kept);
        assign(&otherRow->children, other);
        push(&otherBlock->children, otherRow);
        push(blocks, otherBlock);
    } catch (...) {
        segline_free_object(keptRow);
        segline_free_object(otherRow);
        segline_free_object(otherBlock);
        throw;
    }
    // The old rows are freed without their characters, which hang in the new rows by now. The
    // order matters: freed earlier, the rows would have taken the only lists of those characters
    // with them.
    for (int r = 0; r < block->children.count; ++r) segline_free_object(block->children.items[r]);
    segline_list_clear(&block->children);
    push(&block->children, keptRow);
    segline_tree_extract4_set_direction(block, d);
    segline_tree_extract4_set_direction(otherBlock, d);
    segline_fit_boxes_to_children(blocks);
}

// Cuts one level of the tree: the direct children of the node are divided, and the part cut off
// becomes a new node of the same kind in the same list. With a block as the node whole rows are
// moved, with a character its components. Without split, one straddling child cancels the cut.
void cut_children(olist* l, obj* node, int a, int axis, int side, bool split, olist* comps) {
    std::vector<obj*> kept, other, made;
    std::vector<obj*> cutAway;
    const std::vector<obj*> children = items(&node->children);
    for (obj* ch : children) {
        int s = side_of(ch, a, axis, side);
        if (s == 1) kept.push_back(ch);
        else if (s == 2) other.push_back(ch);
        else if (!split) {
            for (obj* m : made) segline_free_object(m);
            return;
        } else {
            int cs, ce;
            extent(ch, axis, &cs, &ce);
            obj* k = make(ch->kind, ch);
            obj* o = make(ch->kind, ch);
            int ks, ke, os, oe;
            // Divides the straddling child so that the cut coordinate falls to the kept part. For
            // a child 40..60 cut at 50, sides 0 and 3 keep 40..50 and give away 51..60; sides 1
            // and 2 keep 50..60 and give away 40..49.
            if (side == 0 || side == 3) {
                ks = cs, ke = a, os = a + 1, oe = ce;
            } else {
                ks = a, ke = ce, os = cs, oe = a - 1;
            }
            if (axis == 1) {
                k->y1 = uint16_t(ks), k->y2 = uint16_t(ke), o->y1 = uint16_t(os), o->y2 = uint16_t(oe);
            } else {
                k->x1 = uint16_t(ks), k->x2 = uint16_t(ke), o->x1 = uint16_t(os), o->x2 = uint16_t(oe);
            }
            for (obj* part : {k, o}) {
                // A part of one pixel or less is not worth a component and is dropped, so a split
                // may leave one part or none.
                if (thin_or_inverted(part)) {
                    segline_free_object(part);
                    continue;
                }
                made.push_back(part);
                (part == k ? kept : other).push_back(part);
            }
            cutAway.push_back(ch);
        }
    }
    // Split components replace the cut ones in the component list.
    for (obj* m : made) push(comps, m);
    // The original leaves the component list before it is freed, since its parts have taken its
    // place there.
    for (obj* ch : cutAway) {
        erase(comps, ch);
        segline_tree_extract4_free_object(ch, 0);
    }
    const int d = node->direction;
    // A second node is made just when both sides have children. Otherwise the node keeps whatever
    // there is, which can be nothing if the parts were all slivers; split_straddling looks for
    // such empty characters afterwards.
    if (!kept.empty() && !other.empty()) {
        obj* o = make(node->kind, node);
        assign(&node->children, kept);
        assign(&o->children, other);
        push(l, o);
        redirect(node, d);
        redirect(o, d);
    } else {
        assign(&node->children, kept.empty() ? other : kept);
        redirect(node, d);
    }
    segline_fit_boxes_to_children(l);
}

// Four cuts, at the top, bottom, left and right of the box, each of which keeps the part towards
// the box in this block. What lies outside goes to new blocks at the end of the list. A cut that a
// straddling character prevents does not stop the others, so callers compare the count before and
// after.
void cut_block_at_box(olist* blocks, obj* block, const ocr_layout_box& b) {
    cut_block(blocks, block, b.y1, 1, 1);
    cut_block(blocks, block, b.y2, 1, 0);
    cut_block(blocks, block, b.x1, 2, 2);
    cut_block(blocks, block, b.x2, 2, 3);
}

// The same four cuts one level down, moving whole children. Children are not split here: one that
// straddles an edge just cancels the cut at that edge.
void cut_children_at_box(olist* l, obj* node, const ocr_layout_box& b, olist* comps) {
    cut_children(l, node, b.y1, 1, 1, false, comps);
    cut_children(l, node, b.y2, 1, 0, false, comps);
    cut_children(l, node, b.x1, 2, 2, false, comps);
    cut_children(l, node, b.x2, 2, 3, false, comps);
}

template <typename F>
int guarded(F&& f) {
    // The inner code reports failures by exceptions, the entries by result codes. This is the one
    // place where the first become the second, so an entry that allocates has to run its work
    // through here.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return 1;
    } catch (const tree_failure& t) {
        return t.code;
    }
}

}  // namespace

int segline_tree_extract4_cut_block(ocr_object_list* blocks, ocr_layout_object* block, int coordinate, int axis,
                                    int side) {
    if (!blocks || !block) return 0;
    return guarded([&] {
        cut_block(blocks, block, coordinate, axis, side);
        return 0;
    });
}

int segline_tree_extract4_cut_children(ocr_object_list* list, ocr_layout_object* node, int coordinate, int axis,
                                       int side, int split, ocr_object_list* components) {
    if (!list || !node) return 0;
    // Stands in when the caller gives no component list. Clearing it drops the pointers; parts of
    // a split component remain reachable through their character.
    olist none{};
    return guarded([&] {
        cut_children(list, node, coordinate, axis, side, split != 0, components ? components : &none);
        segline_list_clear(&none);
        return 0;
    });
}

int segline_tree_extract4_cut_block_at_box(ocr_object_list* blocks, ocr_layout_object* block,
                                           const ocr_layout_box& box) {
    if (!blocks || !block) return 0;
    return guarded([&] {
        cut_block_at_box(blocks, block, box);
        return 0;
    });
}

int segline_tree_extract4_cut_children_at_box(ocr_object_list* list, ocr_layout_object* node,
                                              const ocr_layout_box& box) {
    if (!list || !node) return 0;
    olist none{};
    return guarded([&] {
        cut_children_at_box(list, node, box, &none);
        segline_list_clear(&none);
        return 0;
    });
}

// ---------------------------------------------------------------------------------------
// Column step.

namespace {

// Builds the smallest complete tree, a block with one row and one character, over components that
// stay the property of their list. The geometry given is provisional: fitting replaces it by the
// union of the components.
obj* block_from_char_like(const obj* geometry, const std::vector<obj*>& components) {
    obj* b = make(OCR_KIND_TEXT_BLOCK, geometry);
    obj* r = nullptr;
    obj* c = nullptr;
    try {
        r = make(OCR_KIND_LINE, geometry);
        c = make(OCR_KIND_CHARACTER, geometry);
        assign(&c->children, components);
        push(&r->children, c);
        push(&b->children, r);
    } catch (...) {
        segline_free_object(c);
        segline_free_object(r);
        segline_free_object(b);
        throw;
    }
    fit_block(b);
    return b;
}

// Copies block, rows and characters but shares the components with the original. A copy can
// therefore be grown and thrown away without touching the original, as long as the components are
// left out when it is freed.
obj* copy_block(const obj* block) {
    obj* b = make(OCR_KIND_TEXT_BLOCK, block);
    try {
        for (int i = 0; i < block->children.count; ++i) {
            const obj* row = block->children.items[i];
            obj* r = make(OCR_KIND_LINE, row);
            // The row is not in the tree yet when the append fails, so freeing the tree would miss
            // it and it has to be freed by itself.
            if (segline_list_append(&b->children, r)) {
                segline_free_object(r);
                throw std::bad_alloc();
            }
            for (int k = 0; k < row->children.count; ++k) {
                const obj* ch = row->children.items[k];
                obj* c = make(OCR_KIND_CHARACTER, ch);
                if (segline_list_append(&r->children, c)) {
                    segline_free_object(c);
                    throw std::bad_alloc();
                }
                assign(&c->children, items(&ch->children));
            }
        }
    } catch (...) {
        segline_tree_extract4_free_object(b, 1);
        throw;
    }
    fit_block(b);
    return b;
}

// Equal counts and containment one way are enough, because a list holds a component once. The
// order of the components does not matter.
bool same_components(const obj* a, const obj* b) {
    if (a->children.count != b->children.count) return false;
    for (int i = 0; i < a->children.count; ++i)
        if (!holds(&b->children, a->children.items[i])) return false;
    return true;
}

// True for an object without children or with a plain chain of single children below it. An object
// that branches anywhere is not taken up by the growing of characters and rows.
bool single_chain(const obj* o) {
    while (o->children.count == 1) o = o->children.items[0];
    return o->children.count == 0;
}

bool is_free(const obj* o) { return o->mark == 1; }

// Finds the free component closest to the box and returns its index, or -1. The directions are 0
// up, 1 down, 2 right and 3 left; another value looks all round by the distance between centres.
int nearest_component(const ocr_layout_box& b, const olist* comps, int direction) {
    int best = -1;
    long bestDistance = 0;
    const obj box = [&] {
        obj t{};
        t.x1 = b.x1, t.y1 = b.y1, t.x2 = b.x2, t.y2 = b.y2;
        return t;
    }();
    for (int i = 0; i < comps->count; ++i) {
        const obj* c = comps->items[i];
        if (!is_free(c)) continue;
        long d;
        // A component that overlaps the box is at distance 0 in whatever direction is asked for.
        if (meets(c, &box)) {
            d = 0;
        } else if (direction == 0 || direction == 1) {
            if (!x_meet(c, &box)) continue;
            // The number of blank pixels between the facing edges: for a box starting at y 50 and
            // a component ending at 40 it is 9. A component on the opposite side comes out
            // negative and is skipped below.
            d = direction == 0 ? long(b.y1) - c->y2 - 1 : long(c->y1) - b.y2 - 1;
        } else if (direction == 2 || direction == 3) {
            if (!y_meet(c, &box)) continue;
            d = direction == 2 ? long(c->x1) - b.x2 - 1 : long(b.x1) - c->x2 - 1;
        } else {
            auto cx = [](int p, int q) { return p + (q - p + 1) / 2; };
            d = labs(long(cx(b.x1, b.x2)) - cx(c->x1, c->x2)) + labs(long(cx(b.y1, b.y2)) - cx(c->y1, c->y2));
        }
        if (d < 0) continue;
        // The strict comparison lets the earlier one in the list win among equal distances, so the
        // order of the component list has an influence on the result.
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// Plain integers, not the 16-bit fields of an object, because the window is moved by whole pitches
// and may pass the range of an object's coordinates.
struct window {
    int x1, y1, x2, y2;
};

bool fits_window(const window& w, const obj* c, double widening, int side) {
    const int ww = w.x2 - w.x1 + 1, wh = w.y2 - w.y1 + 1;
    const int dx = int(ww * widening), dy = int(wh * widening);
    const int X1 = std::max(0, w.x1 - dx), X2 = w.x2 + dx, Y1 = std::max(0, w.y1 - dy), Y2 = w.y2 + dy;
    auto inX = [&](int v) { return v >= X1 && v <= X2; };
    auto inY = [&](int v) { return v >= Y1 && v <= Y2; };
    switch (side) {
    case 0: return inX(c->x1) && inX(c->x2) && inY(c->y1);
    case 1: return inX(c->x1) && inX(c->x2) && inY(c->y2);
    case 2: return inX(c->x2) && inY(c->y1) && inY(c->y2);
    default: return inX(c->x1) && inY(c->y1) && inY(c->y2);
    }
}

// A new character holding the component, when nothing of the area list lies between. An
// empty block (its row taken out) counts as the component itself.
bool add_char(obj* block, obj* comp, const olist* areas) {
    // Returns false and changes nothing when the block has no row or an area is in the way; a lack
    // of memory throws instead.
    obj* row = first_row(block);
    if (!row) return false;
    if (row->children.count ? !nothing_between(block, comp, areas) : !nothing_between(comp, comp, areas))
        return false;
    obj* ch = make(OCR_KIND_CHARACTER, comp);
    if (segline_list_append(&ch->children, comp) || segline_list_append(&row->children, ch)) {
        segline_free_object(ch);
        throw std::bad_alloc();
    }
    // The new character already has the box of its component, so just row and block have to be
    // refitted.
    fit(row);
    fit(block);
    return true;
}

// Adds the component to an existing character instead of opening a new one. When an area lies
// between, the character is left as it is and false comes back.
bool add_to_char(obj* block, int index, obj* comp, const olist* areas) {
    obj* row = first_row(block);
    if (!row || index < 0 || index >= row->children.count) return false;
    if (!nothing_between(block, comp, areas)) return false;
    obj* ch = row->children.items[index];
    push(&ch->children, comp);
    fit(ch);
    fit(row);
    fit(block);
    return true;
}

// Grows blocks from single components. A component is read as a character, and when the reading is
// confident the block spreads to its neighbours; blocks may share components while this goes on.
// Merging at the end unites the overlapping ones, and a last pass splits what reaches into areas.
struct columns {
    const ctx& c;
    olist* blocks;
    // Components still waiting to be a seed. It is a copy of the pointers, so a component that is
    // freed has to be taken out here as well.
    std::vector<obj*> A;
    std::vector<obj*> recut;  // components a re-cut made: never re-cut again

    void remove_from_A(const obj* o) {
        auto it = std::find(A.begin(), A.end(), o);
        if (it != A.end()) A.erase(it);
    }

    // Adds components around the seed while one character reading improves; the best
    // reading, and its components when confident.
    int grow_seed_char(obj* seed, reading* out) {
        // The trial grows on a copy, and after each reading a snapshot is kept. Only when the best
        // snapshot is confident are its components carried over to the seed, which otherwise stays
        // a single component.
        obj* workCopy = copy_block(seed);
        obj* slots[10] = {};
        ocr_candidate pairs[10][10];
        reading best[10];
        int kept = 0, b = -1;
        obj* first = first_row(seed)->children.items[0]->children.items[0];
        int rc = 0;
        // The seed's own component has to be marked as taken, or the search would return it as its
        // own nearest neighbour.
        auto mark_seed = [&] {
            segline_tree_extract4_mark_all(c.comps, 1);
            first->mark = 0;
        };
        mark_seed();
        try {
            // At most ten readings, so at most nine components are added to the first.
            for (int k = 0; k < 10; ++k) {
                rc = read_char(c, workCopy, pairs[k], &best[k]);
                if (rc) break;
                slots[k] = copy_block(workCopy);
                kept = k + 1;
                // A later reading has to be strictly better, so among equal distances the one with
                // fewer components wins.
                if (b < 0 || best[k].distance < best[b].distance) b = k;
                // Distance is measured from the seed and not from the growing copy, so components
                // come in the order of their closeness to the starting point.
                int i = nearest_component(box_of(seed), c.comps, 5);
                if (i < 0 || !single_chain(at(c.comps, i))) break;
                obj* comp = at(c.comps, i);
                add_to_char(workCopy, 0, comp, c.areas);
                // Marked as taken even if an area kept it out; otherwise the next round would find
                // the same component again.
                comp->mark = 0;
            }
            if (!rc) {
                // The trial has marked components it tried and did not keep. They are freed here,
                // before the winners are marked.
                mark_seed();
                if (b >= 0 && judge(best[b]) == 1) {
                    const obj* slotChar = first_row(slots[b])->children.items[0];
                    // Starts at 1 because the first component of the snapshot is the seed's own,
                    // which it already has.
                    for (int k = 1; k < slotChar->children.count; ++k) {
                        obj* comp = slotChar->children.items[k];
                        if (!holds(c.comps, comp)) continue;
                        add_to_char(seed, 0, comp, c.areas);
                        comp->mark = 0;
                    }
                }
                *out = b >= 0 ? best[b] : reading{};
            }
        } catch (...) {
            for (int k = 0; k < kept; ++k) segline_tree_extract4_free_object(slots[k], 1);
            segline_tree_extract4_free_object(workCopy, 1);
            throw;
        }
        for (int k = 0; k < kept; ++k) segline_tree_extract4_free_object(slots[k], 1);
        segline_tree_extract4_free_object(workCopy, 1);
        return rc;
    }

    // Replaces the seed's character by the characters a text reading finds in its box.
    int recut_seed(obj* seed, reading* pair, bool* tookOut) {
        *tookOut = false;
        // Used when the single reading was not confident: the box may hold several characters that
        // are joined in one component. The boxes of the text reading become new components, and
        // the seed then has one character for each that was accepted.
        ocr_result r{};
        int rc = read_text(c, seed, &r);
        if (rc) return rc;
        obj* row = first_row(seed);
        obj* taken = row->children.items[0];
        // The old character is taken out but kept until it is known whether the reading gave a
        // replacement. The boxes are set to zero so that nothing of the old extent remains;
        // add_char treats such an empty block as a special case.
        erase_at(&row->children, 0);
        row->x1 = row->y1 = row->x2 = row->y2 = 0;
        seed->x1 = seed->y1 = seed->x2 = seed->y2 = 0;
        std::vector<obj*> made;
        try {
            const int sx = OCR_POINT_X(c.work->start) / 8 * 8, sy = OCR_POINT_Y(c.work->start);
            for (uint32_t i = 0; i < r.char_count; ++i) {
                const ocr_result_char& rec = r.chars[i];
                if (not_a_character(rec)) continue;
                int x1 = rec.box.left, y1 = rec.box.top, x2 = rec.box.right, y2 = rec.box.bottom;
                if (c.second && c.scale) {
                    // The reverse of the mapping in recognition_args: with scale 2 and a start
                    // rounded to 16, 42 becomes 42 / 2 - 16 = 5.
                    x1 = x1 / c.scale - sx, y1 = y1 / c.scale - sy, x2 = x2 / c.scale - sx, y2 = y2 / c.scale - sy;
                }
                // Checked before the object is made, because make_box narrows to 16 bits and a
                // negative value would turn into a large one.
                if (x1 < 0 || y1 < 0 || x2 < 0 || y2 < 0 || x2 > 0xFFFF || y2 > 0xFFFF) continue;
                obj* comp = make_box(OCR_KIND_COMPONENT, x1, y1, x2, y2);
                if (thin_or_inverted(comp) ||
                    (width(comp) <= c.p->tiny_side && height(comp) <= c.p->tiny_side)) {
                    segline_free_object(comp);
                    continue;
                }
                made.push_back(comp);
                const int before = row->children.count;
                add_char(seed, comp, c.areas);
                // One confident character is enough for the whole seed to be accepted. With
                // several, the last confident one is reported; without one, the pair keeps the
                // reading from before.
                if (row->children.count > before &&
                    segline_tree_extract4_judge_char(rec.candidates[0].code, rec.candidates[0].distance) == 1)
                    *pair = {rec.candidates[0].code, rec.candidates[0].distance};
            }
        } catch (...) {
            ocr_mem_free(r.chars, OCR_MEM_HERE);
            throw;
        }
        ocr_mem_free(r.chars, OCR_MEM_HERE);
        // Nothing was accepted, so the old character goes back to its place and the seed is as
        // before. The new components are in no list yet and can be freed here.
        if (row->children.count == 0) {
            push(&row->children, taken);
            fit(row);
            fit(seed);
            for (obj* m : made) segline_free_object(m);
            return 0;
        }
        // Made components the row did not take are still the new components of the region.
        for (int k = 0; k < taken->children.count; ++k) {
            // The old components are removed from both lists before they are freed together with
            // their character. The new ones take their place in the component list and among the
            // waiting seeds.
            obj* comp = taken->children.items[k];
            erase(c.comps, comp);
            remove_from_A(comp);
        }
        segline_tree_extract4_free_object(taken, 0);
        for (obj* m : made) {
            push(c.comps, m);
            A.push_back(m);
            // Remembered so that run does not re-cut them again. Without this, a component the
            // engine keeps returning in the same shape would be replaced without end.
            recut.push_back(m);
        }
        *tookOut = true;
        return 0;
    }

    // The sides nearest first: horizontal (right 2 / left 3) and vertical (up 0 / down 1).
    void nearest_sides(const obj* b, int order[4]) {
        // Gives the sides in the order in which they are to be grown, judged by the nearest free
        // component. 0xFFFF stands for no neighbour on that side.
        long right = 0xFFFF, left = 0xFFFF, up = 0xFFFF, down = 0xFFFF;
        for (int i = 0; i < c.comps->count; ++i) {
            const obj* o = c.comps->items[i];
            if (!is_free(o) || meets(o, b)) continue;
            if (y_meet(o, b)) {
                // A difference of 2 means one blank pixel, so a component that touches the box
                // directly does not count as a neighbour.
                if (long(o->x1) - b->x2 >= 2) right = std::min(right, long(o->x1) - b->x2 - 1);
                if (long(b->x1) - o->x2 >= 2) left = std::min(left, long(b->x1) - o->x2 - 1);
            }
            if (x_meet(o, b)) {
                if (long(b->y1) - o->y2 >= 2) up = std::min(up, long(b->y1) - o->y2 - 1);
                if (long(o->y1) - b->y2 >= 2) down = std::min(down, long(o->y1) - b->y2 - 1);
            }
        }
        // The nearer side goes first: with 12 pixels to the right and 5 to the left the order is
        // 3, 2. Among equal distances right goes before left and down before up.
        order[0] = left < right ? 3 : 2;
        order[1] = left < right ? 2 : 3;
        order[2] = up >= down ? 1 : 0;
        order[3] = up >= down ? 0 : 1;
    }

    // Adds characters on one side of the start until the next component is missing, too far away
    // or does not fit. A window the size of the start character tells where the next one is
    // expected. The pitch is shared with the opposite side, so what is learnt on one side guides
    // the other.
    void grow_row_side(obj* block, obj* start, int side, int* pitch) {
        window w{start->x1, start->y1, start->x2, start->y2};
        const int cw = width(start), chh = height(start);
        obj* row = first_row(block);
        for (;;) {
            // The search starts from the same character in every round. What was found before is
            // marked as taken, so the nearest free component lies further out each time.
            int i = nearest_component(box_of(start), c.comps, side);
            if (i < 0) return;
            obj* comp = at(c.comps, i);
            if (!single_chain(comp)) return;
            // With a known pitch the window moves by exactly that amount, whatever component was
            // found; the test below then decides whether it stands where a character is due.
            if (*pitch) {
                const int p = *pitch;
                if (side == 2) w.x1 += p, w.x2 += p;
                else if (side == 3) w.x1 = std::max(0, w.x1 - p), w.x2 = std::max(0, w.x2 - p);
                else if (side == 0) w.y1 = std::max(0, w.y1 - p), w.y2 = std::max(0, w.y2 - p);
                else w.y1 += p, w.y2 += p;
            } else {
                int g;
                if (side == 2) g = comp->x1 - w.x2 - 1;
                else if (side == 3) g = w.x1 - comp->x2 - 1;
                else if (side == 0) g = w.y1 - comp->y2 - 1;
                else g = comp->y1 - w.y2 - 1;
                // Before a pitch is known, the gap may be as large as the start character times
                // the growth factor: with a factor of 1.0, a character 20 wide reaches over at
                // most 20 pixels.
                if (side >= 2 ? g > cw * c.p->growth_gap_x : g > chh * c.p->growth_gap_y) return;
                // The window is laid against the near edge of the component and keeps the size of
                // the start character: a component starting at x 130 beside a start 20 wide gives
                // 130..149.
                if (side == 2) w.x1 = comp->x1, w.x2 = comp->x1 + cw - 1;
                else if (side == 3) w.x2 = comp->x2, w.x1 = std::max(0, comp->x2 - cw + 1);
                else if (side == 0) w.y2 = comp->y2, w.y1 = std::max(0, comp->y2 - chh + 1);
                else w.y1 = comp->y1, w.y2 = comp->y1 + chh - 1;
            }
            if (!fits_window(w, comp, c.p->window_widening, side)) return;
            // Marked before the attempt, because an area in the way leads back to the search and
            // an unmarked component would be found again without end.
            comp->mark = 0;
            if (!add_char(block, comp, c.areas)) continue;
            const int last = row->children.count - 1;
            // Other free components inside the same window are taken as parts of the same
            // character, such as the separate strokes of a sign.
            for (int k = 0; k < c.comps->count; ++k) {
                obj* o = c.comps->items[k];
                if (!is_free(o) || !fits_window(w, o, c.p->window_widening, side)) continue;
                if (add_to_char(block, last, o, c.areas)) o->mark = 0;
            }
            // The distance of the first character gained becomes the pitch for the rest of this
            // direction, in both senses. It is measured after the further parts have joined, so
            // that the centre is that of the full character.
            if (*pitch == 0) {
                const obj* l = row->children.items[last];
                const int a = side >= 2 ? centre(start->x1, start->x2) : centre(start->y1, start->y2);
                const int b = side >= 2 ? centre(l->x1, l->x2) : centre(l->y1, l->y2);
                *pitch = abs(b - a);
            }
        }
    }

    void grow_rows(obj* block) {
        int order[4];
        nearest_sides(block, order);
        int px = 0, py = 0;
        obj* row = first_row(block);
        // The row grows while it is being walked: each character gained becomes a starting point
        // in its turn, so the block spreads over its whole surface.
        for (int i = 0; i < row->children.count; ++i) {
            obj* ch = row->children.items[i];
            grow_row_side(block, ch, order[0], &px);
            grow_row_side(block, ch, order[1], &px);
            grow_row_side(block, ch, order[2], &py);
            grow_row_side(block, ch, order[3], &py);
        }
        // The pitches stay with the block for pitch_conflicts. A single character has none, and 0
        // stands for that.
        block->spacing_a = uint16_t(row->children.count >= 2 ? px : 0);
        block->spacing_b = uint16_t(row->children.count >= 2 ? py : 0);
    }

    // ---- Merging of overlapping blocks.
    void pitch_conflicts(const std::vector<obj*>& cluster) {
        // Finds the pitch most blocks of an overlapping cluster agree on, and cuts blocks of
        // another pitch where they stick out of the agreeing ones. That keeps the coming merge
        // from uniting text of different spacing as a whole.
        struct slot {
            int value, count;
        };
        std::vector<slot> xs(cluster.size(), slot{0, 0}), ys(cluster.size(), slot{0, 0});
        auto bin = [](std::vector<slot>& s, int v, int tol) {
            for (slot& t : s) {
                // A value of 0 marks an unused slot, so a block without a pitch does not block a
                // place for a real one.
                if (t.value == 0) {
                    t = {v, 1};
                    return;
                }
                if (t.value - tol <= v && v <= t.value + tol) {
                    ++t.count;
                    return;
                }
            }
        };
        auto firstChar = [](const obj* b) { return first_row(const_cast<obj*>(b))->children.items[0]; };
        const double tol = c.p->pitch_mode_tolerance;
        for (const obj* b : cluster) {
            if (!first_row(const_cast<obj*>(b)) || !first_row(const_cast<obj*>(b))->children.count) continue;
            const obj* f = firstChar(b);
            // The tolerance is a share of the first character's size: 20 wide with 0.25 lets
            // pitches up to 5 apart fall into the same slot.
            bin(xs, b->spacing_a, int(width(f) * tol));
            bin(ys, b->spacing_b, int(height(f) * tol));
        }
        auto byCount = [](const slot& a, const slot& b) { return a.count > b.count; };
        // The stable sort lets the value seen first win among equal counts.
        std::stable_sort(xs.begin(), xs.end(), byCount);
        std::stable_sort(ys.begin(), ys.end(), byCount);
        const int mx = xs.empty() ? 0 : xs[0].value, my = ys.empty() ? 0 : ys[0].value;
        std::vector<obj*> on, off;
        for (obj* b : cluster) {
            const obj* row = first_row(b);
            // A block of one character has no pitch to compare and takes no side.
            if (!row || row->children.count <= 1) continue;
            const obj* f = firstChar(b);
            const int cx = int(width(f) * tol), cy = int(height(f) * tol);
            if ((b->spacing_a && abs(b->spacing_a - mx) > cx) || (b->spacing_b && abs(b->spacing_b - my) > cy))
                off.push_back(b);
            else
                on.push_back(b);
        }
        // When all blocks agree, or none does, there is no common box to cut against.
        if (on.empty() || off.empty()) return;
        ocr_layout_box u = box_of(on[0]);
        for (const obj* b : on)
            u = {std::min(u.x1, b->x1), std::min(u.y1, b->y1), std::max(u.x2, b->x2), std::max(u.y2, b->y2)};
        for (obj* b : off) {
            // A block wholly inside the common box has nothing sticking out and is left for the
            // merge to take in.
            const bool inside = b->x1 >= u.x1 && b->y1 >= u.y1 && b->x2 <= u.x2 && b->y2 <= u.y2;
            if (meets_box(b, u) && !inside) cut_block_at_box(blocks, b, u);
        }
    }

    // Characters of an unusual size fall apart into their components.
    void size_modes(obj* row, int* W, int* H) {
        // Returns the most frequent width and height of the row for overlapping_chars, and takes
        // apart those characters that deviate in either. With 20 and a tolerance of 0.25, sizes
        // from 15 to 25 are regular.
        const double x = c.p->size_mode_tolerance;
        struct slot {
            int value, count;
        };
        auto mode = [&](bool widths) {
            std::vector<slot> s;
            for (int i = 0; i < row->children.count; ++i) {
                const obj* ch = row->children.items[i];
                const int g = widths ? width(ch) : height(ch);
                bool placed = false;
                for (slot& t : s)
                    if ((1 - x) * t.value <= g && g <= (1 + x) * t.value) {
                        ++t.count;
                        placed = true;
                        break;
                    }
                if (!placed) s.push_back({g, 1});
            }
            std::stable_sort(s.begin(), s.end(), [](const slot& a, const slot& b) { return a.count > b.count; });
            return s.empty() ? 0 : s[0].value;
        };
        *W = mode(true);
        *H = mode(false);
        for (int i = 0; i < row->children.count;) {
            obj* ch = row->children.items[i];
            const int w = width(ch), h = height(ch);
            const bool odd = w > (1 + x) * *W || w < (1 - x) * *W || h > (1 + x) * *H || h < (1 - x) * *H;
            // A character with one component cannot be taken apart. This also ends the loop: the
            // new characters are appended with one component each and are passed over when their
            // turn comes.
            if (!odd || ch->children.count <= 1) {
                ++i;
                continue;
            }
            // One character per component no other character of the row holds.
            std::vector<obj*> own;
            for (int k = 0; k < ch->children.count; ++k) {
                obj* comp = ch->children.items[k];
                bool elsewhere = false;
                for (int j = 0; j < row->children.count && !elsewhere; ++j)
                    if (j != i && holds(&row->children.items[j]->children, comp)) elsewhere = true;
                if (!elsewhere) own.push_back(comp);
            }
            // The index stays, since the next character has moved into this place.
            erase_at(&row->children, i);
            segline_free_object(ch);
            for (obj* comp : own) {
                obj* n = make(OCR_KIND_CHARACTER, comp);
                if (segline_list_append(&n->children, comp) || segline_list_append(&row->children, n)) {
                    segline_free_object(n);
                    throw std::bad_alloc();
                }
            }
        }
    }

    // Skips what the target already has, so that a list keeps each component once. The source
    // keeps its pointers too and is meant to be freed right afterwards.
    void move_components(obj* from, obj* to) {
        for (int k = 0; k < from->children.count; ++k)
            if (!holds(&to->children, from->children.items[k])) push(&to->children, from->children.items[k]);
        fit(to);
    }

    void overlapping_chars(obj* row, int W, int H) {
        // Distance from the usual size of the row: with 20 by 20 as the usual size, 22 by 19 gives
        // 3 and 30 by 20 gives 10. Of two overlapping characters the one with the smaller value
        // survives.
        auto misfit = [&](const obj* o) { return abs(W - width(o)) + abs(H - height(o)); };
        int again = 0;
        for (int i = 0; i < row->children.count;) {
            obj* ci = row->children.items[i];
            bool met = false;
            for (int j = i + 1; j < row->children.count;) {
                obj* d = row->children.items[j];
                if (!meets(ci, d)) {
                    ++j;
                    continue;
                }
                met = true;
                // The later character fits better and takes in the current one. Whatever can be
                // cut off outside its box stays in the row as a character of its own. The inner
                // loop has to end, because the current character no longer exists.
                if (misfit(d) < misfit(ci)) {
                    if (!segline_box_contains(d, ci)) cut_children_at_box(&row->children, ci, box_of(d), c.comps);
                    move_components(ci, d);
                    erase(&row->children, ci);
                    segline_free_object(ci);
                    break;
                }
                bool moveIntoD = false;
                if (!segline_box_contains(ci, d)) {
                    const int n = row->children.count;
                    cut_children_at_box(&row->children, d, box_of(ci), c.comps);
                    // An unchanged count means that nothing could be cut from the later character
                    // at the box of the current one. The current character is then moved into the
                    // larger shape instead of the other way round.
                    moveIntoD = row->children.count == n;
                }
                if (moveIntoD) {
                    move_components(ci, d);
                    erase(&row->children, ci);
                    segline_free_object(ci);
                    break;
                }
                move_components(d, ci);
                erase(&row->children, d);
                segline_free_object(d);
            }
            // Each meeting removes one character; the cap only guards against cuts that
            // keep handing parts back.
            if (!met || ++again > 100) {
                ++i;
                again = 0;
            }
        }
        fit(row);
    }

    void merge_overlapping() {
        // The marks divide the blocks into clusters: 1 is not visited yet. The first half just
        // cuts conflicting pitches apart, the second half unites what still overlaps.
        segline_tree_extract4_mark_all(blocks, 1);
        for (;;) {
            obj* first = nullptr;
            for (int i = 0; i < blocks->count && !first; ++i)
                if (blocks->items[i]->mark == 1) first = blocks->items[i];
            if (!first) break;
            first->mark = 0;
            std::vector<obj*> cluster{first};
            // The cluster grows while it is walked, so blocks that meet only through others in
            // between end up together.
            for (size_t m = 0; m < cluster.size(); ++m)
                for (int i = 0; i < blocks->count; ++i) {
                    obj* b = blocks->items[i];
                    if (b->mark == 1 && meets(b, cluster[m])) {
                        b->mark = 0;
                        cluster.push_back(b);
                    }
                }
            pitch_conflicts(cluster);
        }
        std::vector<obj*> result;
        while (blocks->count) {
            obj* f = blocks->items[0];
            obj* u = make(OCR_KIND_TEXT_BLOCK, f);
            obj* ur = make(OCR_KIND_LINE, f);
            if (segline_list_append(&u->children, ur)) {
                segline_free_object(ur);
                segline_free_object(u);
                throw std::bad_alloc();
            }
            result.push_back(u);
            // The characters move to the new row before the old block is freed, and the free stops
            // at characters so that they live on.
            assign(&ur->children, block_chars(f));
            erase_at(blocks, 0);
            segline_tree_extract4_free_object(f, OCR_KIND_CHARACTER);
            fit_block(u);
            // Taking in a block enlarges the box, which may then meet blocks passed over before.
            // The search therefore starts again after each gain until nothing meets any more.
            for (bool again = true; again;) {
                again = false;
                for (int i = 0; i < blocks->count; ++i) {
                    obj* x = blocks->items[i];
                    if (!meets(x, u)) continue;
                    for (int r = 0; r < x->children.count; ++r) {
                        obj* xr = x->children.items[r];
                        for (int k = 0; k < xr->children.count;) {
                            obj* ch = xr->children.items[k];
                            // Blocks grown from different seeds often hold the same character
                            // twice. A duplicate is left in the old row and freed with it, while
                            // its components remain.
                            bool dup = false;
                            for (int j = 0; j < ur->children.count && !dup; ++j)
                                dup = same_components(ch, ur->children.items[j]);
                            if (dup) {
                                ++k;
                                continue;
                            }
                            push(&ur->children, ch);
                            erase_at(&xr->children, k);
                        }
                    }
                    erase_at(blocks, i);
                    segline_tree_extract4_free_object(x, OCR_KIND_COMPONENT);
                    fit_block(u);
                    again = true;
                    break;
                }
            }
            // Comes after all blocks are united, because the usual size should be drawn from the
            // full set of characters.
            int W = 0, H = 0;
            size_modes(ur, &W, &H);
            overlapping_chars(ur, W, H);
            fit_block(u);
        }
        assign(blocks, result);
    }

    // Splits the block before the first character (in y order) that would reach into the box.
    void split_at_box(obj* block, const ocr_layout_box& b) {
        obj* row = first_row(block);
        if (!row || row->children.count == 0) return;
        std::vector<obj*> chars = items(&row->children);
        std::stable_sort(chars.begin(), chars.end(), [](const obj* p, const obj* q) { return p->y1 < q->y1; });
        // The first character stays in the block even if it meets the box itself, so neither half
        // is ever empty.
        size_t moved = 1;
        ocr_layout_box u = box_of(chars[0]);
        for (; moved < chars.size(); ++moved) {
            const obj* ch = chars[moved];
            // Tests the box the block would have with this character, not the character alone: two
            // characters on either side of the box would enclose it without touching it.
            ocr_layout_box t{std::min(u.x1, ch->x1), std::min(u.y1, ch->y1), std::max(u.x2, ch->x2),
                             std::max(u.y2, ch->y2)};
            obj probe{};
            probe.x1 = t.x1, probe.y1 = t.y1, probe.x2 = t.x2, probe.y2 = t.y2;
            if (meets_box(&probe, b)) break;
            u = t;
        }
        if (moved == chars.size()) {
            assign(&row->children, chars);
            fit_block(block);
            return;
        }
        // From the first offending character on, everything goes to the new block, also characters
        // that would have been harmless. The new block is appended, so split_at_areas reaches it
        // later and can split it further.
        std::vector<obj*> kept(chars.begin(), chars.begin() + long(moved)), rest(chars.begin() + long(moved),
                                                                                 chars.end());
        obj* nb = make(OCR_KIND_TEXT_BLOCK, block);
        obj* nr = make(OCR_KIND_LINE, block);
        if (segline_list_append(&nb->children, nr) || segline_list_append(blocks, nb)) {
            segline_free_object(nr);
            segline_free_object(nb);
            throw std::bad_alloc();
        }
        assign(&nr->children, rest);
        assign(&row->children, kept);
        fit_block(block);
        fit_block(nb);
    }

    void split_at_areas() {
        // The count is read anew each time, so blocks made by a split are checked against the
        // areas and the other blocks as well.
        for (int i = 0; i < blocks->count; ++i) {
            obj* a = blocks->items[i];
            for (int k = 0; c.areas && k < c.areas->count; ++k)
                if (meets(c.areas->items[k], a)) split_at_box(a, box_of(c.areas->items[k]));
            for (int j = 0; j < blocks->count; ++j) {
                obj* b = blocks->items[j];
                if (b == a || !meets(a, b)) continue;
                // The part common to both blocks. If a character of the first reaches into it, the
                // second block is split around the first, otherwise the first around the second.
                obj I{};
                I.x1 = std::max(a->x1, b->x1), I.y1 = std::max(a->y1, b->y1);
                I.x2 = std::min(a->x2, b->x2), I.y2 = std::min(a->y2, b->y2);
                bool hits = false;
                const obj* row = first_row(a);
                for (int k = 0; row && k < row->children.count && !hits; ++k) hits = meets(row->children.items[k], &I);
                if (hits) split_at_box(b, box_of(a));
                else split_at_box(a, box_of(b));
            }
        }
    }

    int run() {
        olist* comps = c.comps;
        // Seeds are tried from the upper left corner on, by the sum of x and y. The order of this
        // list also settles ties in nearest_component.
        std::stable_sort(comps->items, comps->items + comps->count,
                         [](const obj* a, const obj* b) { return a->x1 + a->y1 < b->x1 + b->y1; });
        A = items(comps);
        segline_list_clear(blocks);
        segline_tree_extract4_mark_all(comps, 1);
        size_t idx = 0;
        while (idx < A.size()) {
            obj* comp = A[idx];
            obj* seed = block_from_char_like(comp, {comp});
            reading pair;
            int rc = grow_seed_char(seed, &pair);
            bool accepted = !rc && judge(pair) == 1;
            bool tookOut = false;
            // The text reading is tried when the single reading was not confident, and not for
            // components that came out of such a reading.
            if (!rc && !accepted && std::find(recut.begin(), recut.end(), comp) == recut.end()) {
                rc = recut_seed(seed, &pair, &tookOut);
                accepted = !rc && judge(pair) == 1;
            }
            if (rc) {
                segline_tree_extract4_free_object(seed, OCR_KIND_COMPONENT);
                return rc;
            }
            if (!accepted) {
                segline_tree_extract4_free_object(seed, OCR_KIND_COMPONENT);
                // After a replacement the old component has left the list and the next one stands
                // at this index already. Without one, the index moves on; the component stays in
                // the list and a later block can still take it.
                if (!tookOut) ++idx;
                continue;
            }
            grow_rows(seed);
            if (segline_list_append(blocks, seed)) {
                segline_tree_extract4_free_object(seed, OCR_KIND_COMPONENT);
                throw std::bad_alloc();
            }
            // Characters of the new block serve as further seeds, so that growth starts again with
            // their own size and pitch. The loop also runs over the blocks added meanwhile, and
            // the limit in the parameters keeps their number down.
            int further = 1;
            for (int bi = blocks->count - 1; bi < blocks->count; ++bi) {
                obj* row = first_row(blocks->items[bi]);
                for (int k = 0; row && k < row->children.count; ++k) {
                    obj* ch = row->children.items[k];
                    // Must come before the limit test: whatever a block holds may no longer become
                    // a seed, even when no further blocks are grown. This also removes the current
                    // seed, so the outer loop needs no step of its own index.
                    for (int m = 0; m < ch->children.count; ++m) remove_from_A(ch->children.items[m]);
                    if (further > c.p->seed_limit) continue;
                    bool seeded = false;
                    // A block that begins with the same components was grown from this character
                    // before and would come out the same.
                    for (int j = 0; j < blocks->count && !seeded; ++j) {
                        const obj* r = first_row(blocks->items[j]);
                        seeded = r && r->children.count && same_components(ch, r->children.items[0]);
                    }
                    if (seeded) continue;
                    // All components are free again for this block, except its own. It may thus
                    // take components other blocks hold; merge_overlapping sorts this out.
                    segline_tree_extract4_mark_all(comps, 1);
                    for (int m = 0; m < ch->children.count; ++m) ch->children.items[m]->mark = 0;
                    obj* nb = block_from_char_like(ch, items(&ch->children));
                    grow_rows(nb);
                    if (segline_list_append(blocks, nb)) {
                        segline_tree_extract4_free_object(nb, OCR_KIND_COMPONENT);
                        throw std::bad_alloc();
                    }
                    ++further;
                    row = first_row(blocks->items[bi]);
                }
            }
        }
        // Every component no block took becomes a block of its own.
        std::vector<obj*> B = items(comps);
        for (int i = 0; i < blocks->count; ++i)
            for (obj* comp : block_components(blocks->items[i])) {
                auto it = std::find(B.begin(), B.end(), comp);
                if (it != B.end()) B.erase(it);
            }
        // Rejected components are not lost: each gets a block of one character, which later steps
        // can join to its surroundings.
        for (obj* comp : B) {
            obj* nb = block_from_char_like(comp, {comp});
            if (segline_list_append(blocks, nb)) {
                segline_tree_extract4_free_object(nb, OCR_KIND_COMPONENT);
                throw std::bad_alloc();
            }
        }
        // Merging comes first because united boxes may newly cover an area; the split afterwards
        // works on the final extents.
        merge_overlapping();
        split_at_areas();
        return 0;
    }
};

}  // namespace

int segline_tree_extract4_extract_columns(ocr_object_list* blocks, ocr_object_list* components,
                                          ocr_object_list* areas, const ocr_image_args* work,
                                          const tb_extract_params& params, const tb_second_image* second,
                                          int scale) {
    // Missing lists or a missing image make this a successful call that does nothing. Otherwise
    // the block list is emptied first, and the component list is sorted and may get new members
    // through re-cutting.
    if (!blocks || !components || !work) return 0;
    ctx c{components, areas, work, &params, second, scale};
    return guarded([&] {
        columns s{c, blocks, {}, {}};
        return s.run();
    });
}

// ---------------------------------------------------------------------------------------
// Line step.

namespace {

// A band across the text, in region coordinates. Bands from character boxes include their end; in
// a profile, a run that closes ends at the first coordinate that is no longer above the threshold.
struct segment {
    int32_t start, end;
};

// Segments of a profile: runs above int(size x ratio); a run still open at the end ends at
// the profile's last coordinate.
std::vector<segment> profile_segments(int origin, const std::vector<int>& v, size_t capacity, int size, double ratio,
                                      int minimum) {
    // With a character size of 20 and a ratio of 0.1, a line needs more than 2 black pixels to
    // belong to a segment.
    const int threshold = int(size * ratio);
    std::vector<segment> s;
    bool open = false;
    for (size_t j = 0; j < v.size() && s.size() < capacity; ++j) {
        const bool above = v[j] > threshold, before = j > 0 && v[j - 1] > threshold;
        if (above && !before) {
            s.push_back({int32_t(origin + int(j)), 0});
            open = true;
        } else if (!above && before && open) {
            // With an origin of 100 and the values 0, 5, 5, 0 over a threshold of 1, the segment
            // is 101 to 103.
            s.back().end = origin + int(j);
            open = false;
        }
    }
    if (open) s.back().end = origin + int(v.size()) - 1;
    s.erase(std::remove_if(s.begin(), s.end(), [&](const segment& g) { return g.end - g.start < minimum; }),
            s.end());
    return s;
}

// Bands of the character boxes along an axis (2 x, 1 y).
std::vector<segment> box_segments(std::vector<obj*> chars, int axis, size_t capacity) {
    // Sorted by their start, characters can only reach the latest band: the earlier ones end
    // before it begins. That keeps the bands apart from one another.
    std::stable_sort(chars.begin(), chars.end(),
                     [axis](const obj* a, const obj* b) { return axis == 2 ? a->x1 < b->x1 : a->y1 < b->y1; });
    std::vector<segment> bands;
    for (const obj* ch : chars) {
        int s, e;
        extent(ch, axis, &s, &e);
        bool met = false;
        for (segment& b : bands)
            if (s <= b.end && b.start <= e) {
                b.start = std::min(b.start, s);
                b.end = std::max(b.end, e);
                met = true;
            }
        if (!met) bands.push_back({s, e});
    }
    std::stable_sort(bands.begin(), bands.end(), [](const segment& a, const segment& b) { return a.start < b.start; });
    std::vector<segment> out;
    // Bands of a single coordinate carry no text line and are dropped.
    for (const segment& b : bands)
        if (b.end != b.start && out.size() < capacity) out.push_back(b);
    return out;
}

// Counts characters standing one after another along the axis, where those overlapping the last
// counted one add nothing. The ranges 0..9, 5..14 and 20..29 give 2.
int count_along(std::vector<obj*> chars, int axis) {
    if (chars.empty()) return 0;
    std::stable_sort(chars.begin(), chars.end(),
                     [axis](const obj* a, const obj* b) { return axis == 2 ? a->x1 < b->x1 : a->y1 < b->y1; });
    int n = 1;
    const obj* last = chars[0];
    for (size_t i = 1; i < chars.size(); ++i) {
        int s, e, ls, le;
        extent(chars[i], axis, &s, &e);
        extent(last, axis, &ls, &le);
        if (s > le) {
            ++n;
            last = chars[i];
        }
    }
    return n;
}

// Tests whether all segments are about as thick as one character, which speaks for the text
// running at right angles to this axis. For a size of 20 and a tolerance of 0.25 the limits are 15
// and 25. An empty list passes, unless the size is so small that the lower limit falls to 0.
bool segments_regular(const std::vector<segment>& s, int a, double x) {
    const int lo = int((1 - x) * a), hi = int((1 + x) * a);
    if (lo <= 0) return false;
    for (const segment& g : s)
        if (!(lo <= g.end - g.start + 1 && g.end - g.start <= hi)) return false;
    return true;
}

struct lines {
    // Line step state: decides for a block which way its text runs, divides its characters into
    // rows, and splits the block where thickness, spacing or pitch changes. A split just appends
    // the other half; run comes back to both parts.
    const ctx& c;
    olist* blocks;
    // 0 forces direction 1, rows along x; 1 forces direction 2, rows along y. With another value
    // each block decides from its own bands.
    int mode;  // low byte of the direction mode

    // Takes the first band as the measure and cuts midway before the first band of another
    // thickness. With bands 100..119 and 130..169 and a tolerance of 0.25, 40 exceeds the limit
    // and the cut is at 119 + 11 / 2 = 124. If characters straddle that place, the next odd band
    // is tried.
    void split_irregular(obj* block, const std::vector<segment>& s, int axis) {
        if (s.empty()) return;
        const int b = s[0].end - s[0].start + 1;
        const int hi = int((1 + c.p->segment_tolerance) * b), lo = int((1 - c.p->segment_tolerance) * b);
        if (lo <= 0) return;
        const int n = blocks->count;
        for (size_t k = 1; k < s.size(); ++k) {
            const int len = s[k].end - s[k].start + 1;
            if (len > hi + 1 || len < lo) {
                const int e = s[k - 1].end, st = s[k].start;
                cut_block(blocks, block, e + (st - e) / 2, axis, 0);
                if (blocks->count != n) return;
            }
        }
    }

    // A character reaching over two neighbouring bands is cut in the middle of the gap between
    // them, components included, because a character can belong to one row only. The part cut off
    // is appended to the row and has its own turn later in the loop.
    void split_straddling(obj* block, const std::vector<segment>& s, int d) {
        const int axis = d == 1 ? 1 : 2;
        for (int r = 0; r < block->children.count; ++r) {
            obj* row = block->children.items[r];
            for (int k = 0; k < row->children.count;) {
                obj* ch = row->children.items[k];
                bool before = false;
                for (size_t g = 0; g < s.size(); ++g) {
                    obj band{};
                    if (d == 1) band.x1 = block->x1, band.x2 = block->x2, band.y1 = uint16_t(s[g].start),
                                band.y2 = uint16_t(s[g].end);
                    else band.y1 = block->y1, band.y2 = block->y2, band.x1 = uint16_t(s[g].start),
                         band.x2 = uint16_t(s[g].end);
                    const bool now = meets(ch, &band);
                    if (now && before) {
                        const int e = s[g - 1].end, st = s[g].start;
                        const int pos = e + (st - e) / 2;
                        if (pos) cut_children(&row->children, ch, pos, axis, 0, true, c.comps);
                    }
                    // Asked again because a cut may have taken the character out of this band.
                    before = meets(ch, &band);
                }
                // A cut can leave slivers that were thrown away, and with them a character without
                // components.
                if (ch->children.count == 0) {
                    erase_at(&row->children, k);
                    segline_free_object(ch);
                    continue;
                }
                ++k;
            }
        }
    }

    void build_rows(obj* block, const std::vector<segment>& s, int d) {
        // Has to come first, so that characters shared by two bands are divided before the bands
        // collect them.
        split_straddling(block, s, d);
        // The marks make sure that a character goes to the first band it meets and to no second
        // one.
        segline_tree_extract4_mark_all(blocks, 1);
        std::vector<obj*> made;
        try {
            for (const segment& g : s) {
                obj band{};
                if (d == 1) band.x1 = block->x1, band.x2 = block->x2, band.y1 = uint16_t(g.start),
                            band.y2 = uint16_t(g.end);
                else band.y1 = block->y1, band.y2 = block->y2, band.x1 = uint16_t(g.start), band.x2 = uint16_t(g.end);
                obj* row = make(OCR_KIND_LINE, &band);
                made.push_back(row);
                const int along = d == 1 ? width(&band) : height(&band);
                const int thick = d == 1 ? height(&band) : width(&band);
                if (along >= 60 && thick <= 3) continue;  // a rule: no row
                for (int r = 0; r < block->children.count;) {
                    obj* old = block->children.items[r];
                    for (int k = 0; k < old->children.count;) {
                        obj* ch = old->children.items[k];
                        if (ch->mark == 1 && meets(ch, &band)) {
                            ch->mark = 0;
                            push(&row->children, ch);
                            erase_at(&old->children, k);
                        } else {
                            ++k;
                        }
                    }
                    // Rows that have given away everything are removed at once; the others are
                    // refitted to what is left.
                    if (old->children.count == 0) {
                        erase_at(&block->children, r);
                        segline_free_object(old);
                    } else {
                        fit(old);
                        ++r;
                    }
                }
            }
        } catch (...) {
            for (obj* m : made) segline_free_object(m);
            throw;
        }
        std::vector<obj*> rows;
        for (obj* m : made) {
            if (m->children.count) rows.push_back(m);
            else segline_free_object(m);
        }
        // Characters that no band took go with their old rows. Their components are spared and
        // stay in the component list.
        for (int r = 0; r < block->children.count; ++r)
            segline_tree_extract4_free_object(block->children.items[r], OCR_KIND_COMPONENT);
        segline_list_clear(&block->children);
        try {
            assign(&block->children, rows);
        } catch (...) {
            for (obj* r : rows) segline_tree_extract4_free_object(r, OCR_KIND_COMPONENT);
            throw;
        }
        fit_block(block);
    }

    void sort_across(obj* block, int d) {
        std::stable_sort(block->children.items, block->children.items + block->children.count,
                         [d](const obj* a, const obj* b) { return d == 1 ? a->y1 < b->y1 : a->x1 < b->x1; });
    }
    static int row_start(const obj* r, int d) { return d == 1 ? r->y1 : r->x1; }
    static int row_end(const obj* r, int d) { return d == 1 ? r->y2 : r->x2; }

    // The space between the first two rows is the measure, and the block is cut at the first space
    // that differs. Three rows are needed to have two spaces to compare. Further changes are found
    // when run comes back to the parts.
    void split_at_spacing_change(obj* block, int d) {
        if (block->children.count <= 2) return;
        const double x = c.p->change_tolerance;
        sort_across(block, d);
        obj** r = block->children.items;
        const int gap = row_start(r[1], d) - row_end(r[0], d) - 1;
        for (int i = 2; i < block->children.count; ++i) {
            const int g = row_start(r[i], d) - row_end(r[i - 1], d);
            // Here g is one more than the blank lines. With a first gap of 10 and a tolerance of
            // 0.5, the block is cut for more than 16 blank lines or fewer than 5.
            if (g - 1 > int((1 + x) * gap) + 1 || g <= int((1 - x) * gap)) {
                const int e = row_end(r[i - 1], d), s = row_start(r[i], d);
                const int pos = e + (s - e) / 2;
                if (pos) cut_block(blocks, block, pos, d == 1 ? 1 : 2, 0);
                return;
            }
        }
    }

    // Compares the character pitch of the rows with that of the first row, as set_direction has
    // stored it, and so depends on that call. With a first pitch of 20 and a tolerance of 0.5, a
    // pitch above 31 or below 10 starts a new block.
    void split_at_row_pitch_change(obj* block, int d) {
        if (block->children.count <= 1) return;
        const double x = c.p->change_tolerance;
        sort_across(block, d);
        obj** r = block->children.items;
        const int p0 = r[0]->gap;
        for (int i = 1; i < block->children.count; ++i) {
            const int p = r[i]->gap;
            if (p > int((1 + x) * p0) + 1 || p < int((1 - x) * p0)) {
                const int e = row_end(r[i - 1], d), s = row_start(r[i], d);
                const int pos = e + (s - e) / 2;
                if (pos) {
                    // Sides 3 and 0 keep the same half in side_of: the rows before the cut stay in
                    // this block.
                    if (d == 1) cut_block(blocks, block, pos, 1, 3);
                    else cut_block(blocks, block, pos, 2, 0);
                }
                return;
            }
        }
    }

    // Looks for a change of pitch inside a row. The distance of the first two characters is the
    // measure, so at least three are needed.
    void split_at_pitch_change(obj* block) {
        const double x = c.p->change_tolerance;
        const int n = blocks->count;
        for (int ri = 0; ri < block->children.count; ++ri) {
            obj* row = block->children.items[ri];
            const int d = row->direction;
            if ((d != 1 && d != 2) || row->children.count < 3) continue;
            obj** ch = row->children.items;
            const int m = row->children.count;
            std::stable_sort(ch, ch + m,
                             [d](const obj* a, const obj* b) { return d == 1 ? a->x1 < b->x1 : a->y1 < b->y1; });
            auto cen = [d](const obj* o) { return d == 1 ? centre1(o->x1, o->x2) : centre1(o->y1, o->y2); };
            auto s_of = [d](const obj* o) { return d == 1 ? int(o->x1) : int(o->y1); };
            auto e_of = [d](const obj* o) { return d == 1 ? int(o->x2) : int(o->y2); };
            const int l = cen(ch[1]) - cen(ch[0]);
            for (int j = 1; j < m - 1; ++j) {
                const int w = cen(ch[j + 1]) - cen(ch[j]);
                int pos;
                // A narrower distance means that the closer group begins with the character j, so
                // the cut goes before it; a wider one puts the cut after it. With centres 10, 30,
                // 50 and 90 the measure is 20, the last distance 40, and the cut falls between the
                // third and the fourth character.
                if (w < (1 - x) * l) pos = e_of(ch[j - 1]) + (s_of(ch[j]) - e_of(ch[j - 1])) / 2;
                else if (w > (1 + x) * l) pos = e_of(ch[j]) + (s_of(ch[j + 1]) - e_of(ch[j])) / 2;
                else continue;
                if (pos == 0) continue;
                // A cut along the line runs through all rows of a block, and characters of other
                // rows could straddle it. The row is therefore separated first; if that makes new
                // blocks, the work goes on in a later pass.
                if (block->children.count > 1) {
                    cut_block_at_box(blocks, block, box_of(row));
                    if (blocks->count != n) return;
                }
                if (d == 1) cut_block(blocks, block, pos, 2, 3);
                else cut_block(blocks, block, pos, 1, 0);
                if (blocks->count != n) return;
                // The row may have been rebuilt by the cut attempt.
                if (block->children.count <= ri) return;
                row = block->children.items[ri];
                ch = row->children.items;
                if (row->children.count != m) return;
            }
        }
    }

    // One pass over a block. Whenever a split succeeds it returns at once, because the statistics
    // and bands worked out so far no longer describe the block; run sees the changed count and
    // calls it again.
    void extract_block(obj* block) {
        const int n = blocks->count;
        const obj* median = segline_tree_extract4_median_char(block);
        if (!median) return;
        const int mh = height(median), mw = width(median);
        // Pixel profiles inside the block, clipped to the buffer.
        const int stride = int(int16_t(c.work->resolution_and_stride >> 16));
        const int regionH = OCR_POINT_Y(c.work->end) - OCR_POINT_Y(c.work->start) + 1;
        // The box of a block may reach beyond the image, so the pixel loops are limited to the
        // lines of the region and to the bits a line has.
        const int rows = std::max(0, regionH), cols = std::max(0, stride) * 8;
        const int bw = width(block), bh = height(block);
        std::vector<int> py(size_t(bh), 0), px(size_t(bw), 0);
        const uint8_t* bits = stride > 0 ? c.work->bits : nullptr;
        for (int y = block->y1; bits && y <= block->y2 && y < rows; ++y) {
            const uint8_t* line = bits + size_t(y) * size_t(stride);
            for (int x = block->x1; x <= block->x2 && x < cols; ++x) {
                // The leftmost pixel is the highest bit of a byte: x = 10 is in byte 1, shifted
                // right by 5.
                const int v = (line[x >> 3] >> (7 - (x & 7))) & 1;
                py[size_t(y - block->y1)] += v;
                px[size_t(x - block->x1)] += v;
            }
        }
        const double ratio = c.p->profile_ratio;
        std::vector<segment> pys = profile_segments(block->y1, py, size_t(bh), mh, ratio, 1);
        std::vector<segment> pxs = profile_segments(block->x1, px, size_t(bw), mw, ratio, 1);
        const std::vector<obj*> chars = block_chars(block);
        std::vector<segment> bys = box_segments(chars, 1, size_t(bh)), bxs = box_segments(chars, 2, size_t(bw));
        // The ink profile needs enough characters side by side to show clear bands. Below the
        // number set in the parameters the bands are taken from the character boxes instead. The
        // count along one axis decides the source for the bands of the other.
        const int nx = count_along(chars, 2), ny = count_along(chars, 1);
        const std::vector<segment>& ys = nx < c.p->box_segment_count ? bys : pys;
        const std::vector<segment>& xs = ny < c.p->box_segment_count ? bxs : pxs;
        const bool yr = segments_regular(ys, mh, ratio), xr = segments_regular(xs, mw, ratio);
        int d;
        if (mode == 0) {
            if (!yr) {
                split_irregular(block, ys, 1);
                if (blocks->count != n) return;
            }
            d = 1;
        } else if (mode == 1) {
            if (!xr) {
                split_irregular(block, xs, 2);
                if (blocks->count != n) return;
            }
            d = 2;
        } else if (yr && xr) {
            // When both readings are regular, the one with fewer bands wins, since lines are
            // usually longer than they are many: 2 bands in y against 12 in x give rows along x.
            // Equal numbers also give rows along x.
            d = xs.size() < ys.size() ? 2 : 1;
        } else if (yr) {
            d = 1;
        } else if (xr) {
            d = 2;
        } else {
            split_irregular(block, ys, 1);
            if (blocks->count != n) return;
            split_irregular(block, xs, 2);
            if (blocks->count != n) return;
            // Neither direction is regular and no cut was possible, so the block is taken as rows
            // along x to have a result at all.
            d = 1;
        }
        build_rows(block, d == 1 ? ys : xs, d);
        // The splits that follow compare the gaps this call stores in the rows, so it must stand
        // between building and splitting.
        segline_tree_extract4_set_direction(block, d);
        split_at_spacing_change(block, d);
        if (blocks->count != n) return;
        split_at_row_pitch_change(block, d);
        if (blocks->count != n) return;
        split_at_pitch_change(block);
    }

    void run() {
        for (int i = 0; i < blocks->count;) {
            const int n = blocks->count;
            obj* b = blocks->items[i];
            extract_block(b);
            // A changed count means this block was cut; it is looked at again at the same index
            // before the walk goes on. The parts cut off stand at the end and have their turn
            // there.
            if (blocks->count != n) continue;
            if (b->children.count) {
                ++i;
                continue;
            }
            // A block left without rows is removed, and the next one has taken its index.
            erase_at(blocks, i);
            segline_tree_extract4_free_object(b, OCR_KIND_COMPONENT);
        }
    }
};

}  // namespace

int segline_tree_extract4_extract_lines(ocr_object_list* blocks, ocr_object_list* components, ocr_object_list* areas,
                                        const ocr_image_args* work, const tb_extract_params& params,
                                        int direction_mode) {
    if (!blocks || !work) return 0;
    olist none{};
    // No second image is passed on, since this step measures pixels and boxes and reads no
    // characters.
    ctx c{components ? components : &none, areas, work, &params, nullptr, 0};
    int rc = guarded([&] {
        lines s{c, blocks, direction_mode & 0xFF};
        s.run();
        return 0;
    });
    segline_list_clear(&none);
    return rc;
}

// ---------------------------------------------------------------------------------------
// Joining, hand-written check and grouping.

namespace {

bool rows_overlap_across(const obj* r, const obj* s, int d) { return d == 1 ? y_meet(r, s) : x_meet(r, s); }

// Tests whether two blocks can be parts of the same text: same direction, nothing of the list
// between them, and rows that line up. With the pitch test their spacing must match too. It sorts
// the characters of the rows compared and overwrites their marks.
bool can_join(obj* a, obj* b, const olist* l, const tb_extract_params& p, bool pitchTest) {
    if (a->direction != b->direction) return false;
    if (!nothing_between(a, b, l)) return false;
    if (a->children.count == 0) return true;
    const int d = a->direction;
    for (int i = 0; i < a->children.count; ++i) {
        obj* r = a->children.items[i];
        for (int k = 0; k < b->children.count; ++k) {
            obj* s = b->children.items[k];
            if (d != 1 && d != 2) return false;
            // Just those rows are compared that lie at the same height, or the same x for
            // direction 2. Blocks whose rows all lie apart therefore pass.
            if (!rows_overlap_across(r, s, d)) continue;
            const int size = d == 1 ? height(r) : width(r);
            // Both edges of the row may deviate by this much. With a row at 100..119 and a share
            // of 0.25 it is 6, so the other row has to start within 94..106 and end within
            // 113..125.
            const int t = int(size * p.row_alignment) + 1;
            const int r1 = d == 1 ? r->y1 : r->x1, r2 = d == 1 ? r->y2 : r->x2;
            const int s1 = d == 1 ? s->y1 : s->x1, s2 = d == 1 ? s->y2 : s->x2;
            if (s1 < std::max(r1 - t, 0) || s1 > r1 + t || s2 < std::max(r2 - t, 0) || s2 > r2 + t) return false;
            if (!pitchTest) continue;
            // The distance between the last character of the earlier row and the first of the
            // later one. The value -1 stands for not measured and passes the upper limits below.
            int o = -1;
            if ((r->direction == 1 && s->direction == 1) || (r->direction == 2 && s->direction == 2)) {
                const int rd = r->direction;
                auto along = [rd](const obj* x, const obj* y) { return rd == 1 ? x->x1 < y->x1 : x->y1 < y->y1; };
                // Has to come before the last and the first character are picked by their place in
                // the list.
                std::stable_sort(r->children.items, r->children.items + r->children.count, along);
                std::stable_sort(s->children.items, s->children.items + s->children.count, along);
                if (r->children.count && s->children.count) {
                    const bool rFirst = rd == 1 ? r->x1 <= s->x1 : r->y1 <= s->y1;
                    const obj* first = rFirst ? r : s;
                    const obj* second = rFirst ? s : r;
                    const obj* last = first->children.items[first->children.count - 1];
                    const obj* head = second->children.items[0];
                    o = rd == 1 ? centre1(head->x1, head->x2) - centre1(last->x1, last->x2)
                                : centre1(head->y1, head->y2) - centre1(last->y1, last->y2);
                }
            }
            const int pr = segline_tree_extract4_row_pitch(r), ps = segline_tree_extract4_row_pitch(s);
            if (pr < 0 || ps < 0) return false;
            const double x = p.pitch_similarity;
            // With a pitch of 20 and a similarity of 0.25, the other row may have a pitch from 15
            // to 26, and the step between the two rows may be at most 26. If one row alone has a
            // pitch, just the step is tested against it; with none in either row, neither test
            // applies.
            if (pr) {
                if (ps && (ps > int((1 + x) * pr) + 1 || ps < int((1 - x) * pr))) return false;
                if (o > int((1 + x) * pr) + 1) return false;
            } else if (ps && o > int((1 + x) * ps) + 1) {
                return false;
            }
        }
    }
    return true;
}

bool areas_meet_union(const obj* a, const obj* b, const olist* areas) {
    // Tests the box that encloses both blocks, as that is the box the joined block would have. An
    // area between them or beside them in that box prevents the join.
    const ocr_layout_box u = union_of(a, b);
    for (int i = 0; areas && i < areas->count; ++i)
        if (meets_box(areas->items[i], u)) return true;
    return false;
}

// Unites the block at the index into `b` row by row.
void join_rows(obj* b, olist* blocks, int index, const olist* areas) {
    // Refuses silently when an area is in the way. The callers notice a join by the smaller count,
    // and after it the block at the index must no longer be used.
    obj* x = blocks->items[index];
    if (areas_meet_union(b, x, areas)) return;
    const int d = b->direction;
    for (int k = 0; k < x->children.count; ++k) {
        obj* s = x->children.items[k];
        obj* into = nullptr;
        for (int i = 0; i < b->children.count && !into; ++i)
            if (d == 2 ? x_meet(b->children.items[i], s) : y_meet(b->children.items[i], s)) into = b->children.items[i];
        // The characters go to the first row that overlaps, and the emptied row is freed. A row
        // that overlaps none is taken over as it is.
        if (into) {
            for (int c = 0; c < s->children.count; ++c)
                if (!holds(&into->children, s->children.items[c])) push(&into->children, s->children.items[c]);
            segline_free_object(s);
        } else {
            push(&b->children, s);
        }
    }
    // The rows belong to the other block or are freed by now, so the list is emptied before the
    // block itself goes.
    segline_list_clear(&x->children);
    erase_at(blocks, index);
    segline_free_object(x);
    segline_tree_extract4_set_direction(b, d);
}

// Adds the rows as they are, without uniting those at the same height. Like join_rows it leaves
// both blocks alone when an area is in the way, and the count tells the caller.
void append_rows(obj* b, olist* blocks, int index, const olist* areas) {
    obj* x = blocks->items[index];
    if (areas_meet_union(b, x, areas)) return;
    for (int k = 0; k < x->children.count; ++k) push(&b->children, x->children.items[k]);
    segline_list_clear(&x->children);
    erase_at(blocks, index);
    segline_free_object(x);
    segline_tree_extract4_set_direction(b, b->direction);
}

// Looks at the characters and not at the block's box, which may overlap another block with its
// empty margin alone.
bool char_of_meets(const obj* x, const obj* box) {
    for (int r = 0; r < x->children.count; ++r)
        for (int c = 0; c < x->children.items[r]->children.count; ++c)
            if (meets(x->children.items[r]->children.items[c], box)) return true;
    return false;
}

struct joining {
    // Joining step: cuts blocks at areas, joins overlapping and neighbouring ones, and runs the
    // earlier steps again on blocks that were cut. The single operations stop at their first
    // change of the block count, and run decides from its direction what to do next.
    const ctx& c;
    olist* blocks;
    int mode;

    void cut_at_areas(obj* block, const olist* areas) {
        const int n = blocks->count;
        for (int i = 0; areas && i < areas->count; ++i) {
            const obj* a = areas->items[i];
            if (!meets(a, block)) continue;
            // Whole rows are moved first, which keeps the rows intact. Only when that achieves
            // nothing is the block cut between characters, which flattens each half into one row.
            cut_children_at_box(blocks, block, box_of(a), c.comps);
            if (blocks->count != n) return;
            cut_block_at_box(blocks, block, box_of(a));
            if (blocks->count != n) return;
        }
    }

    void join_overlapping(obj* b) {
        const int n = blocks->count;
        for (int i = 0; i < blocks->count; ++i) {
            obj* x = blocks->items[i];
            if (x == b || !meets(x, b)) continue;
            // Blocks that overlap but do not match are cut at each other's box, first by rows and
            // then by characters. If no cut is possible, they are joined in spite of the failed
            // test, because two overlapping blocks cannot both stay.
            if (!can_join(b, x, c.areas, *c.p, true)) {
                cut_children_at_box(blocks, b, box_of(x), c.comps);
                if (blocks->count != n) return;
                // The block whose characters lie outside the overlap can be cut more cleanly, so
                // the roles depend on whether the other one has characters in this box.
                if (char_of_meets(x, b)) cut_block_at_box(blocks, b, box_of(x));
                else cut_block_at_box(blocks, x, box_of(b));
                if (blocks->count != n) return;
            }
            join_rows(b, blocks, i, c.areas);
            if (blocks->count != n) return;
        }
    }

    void join_in_line(obj* b) {
        const int n = blocks->count;
        for (int i = 0; i < blocks->count; ++i) {
            obj* x = blocks->items[i];
            if (x == b || !nothing_between(b, x, blocks)) continue;
            int gap;
            if (b->direction == 1 && y_meet(b, x)) gap = x->x1 < b->x1 ? b->x1 - x->x2 : x->x1 - b->x2;
            else if (b->direction == 2 && x_meet(b, x)) gap = x->y1 < b->y1 ? b->y1 - x->y2 : x->y1 - b->y2;
            else continue;
            // The gap counts one more than the blank pixels, so a pitch of 20 allows 20 blank
            // pixels between the blocks. A block without a pitch sets no limit here and leaves the
            // decision to can_join.
            if (b->gap != 0 && b->gap < gap - 1) continue;
            if (!can_join(b, x, c.areas, *c.p, true)) continue;
            join_rows(b, blocks, i, c.areas);
            if (blocks->count != n) return;
        }
    }

    static bool single(const obj* x) { return x->children.count == 1 && x->children.items[0]->children.count == 1; }

    // A single character has no direction of its own. It gets the one in question, with the size
    // across that line, since can_join demands equal directions.
    void set_line(obj* block, int u) {
        obj* row = block->children.items[0];
        for (obj* o : {block, row}) {
            o->direction = uint16_t(u);
            o->char_size = uint16_t(u == 1 ? height(o) : width(o));
        }
    }

    // Attaches blocks of one character to a neighbour in the same line. Mode 0 allows this along x
    // alone and mode 1 along y alone; with another mode, overlap in y is tried first.
    void join_single_chars(obj* b) {
        const int n = blocks->count;
        for (int i = 0; i < blocks->count; ++i) {
            obj* x = blocks->items[i];
            if (x == b || !single(x) || !nothing_between(b, x, blocks)) continue;
            int u;
            if (y_meet(b, x)) {
                if (mode == 1) continue;
                u = 1;
            } else if (x_meet(b, x) && mode != 0) {
                u = 2;
            } else {
                continue;
            }
            bool across = false;
            for (int r = 0; r < b->children.count && !across; ++r)
                across = u == 1 ? y_meet(b->children.items[r], x->children.items[0])
                                : x_meet(b->children.items[r], x->children.items[0]);
            if (!across) continue;
            // If this block is a single character as well, both take the direction found. A larger
            // block keeps its direction and has to agree.
            if (single(b)) set_line(b, u);
            else if (b->direction != u) continue;
            set_line(x, u);
            if (!can_join(b, x, c.areas, *c.p, true)) continue;
            join_rows(b, blocks, i, c.areas);
            if (blocks->count != n) return;
        }
    }

    // Components lent to a nested step in a list of their own and handed back afterwards.
    void give_back(const std::vector<obj*>& lent, olist* local) {
        // A lent component missing from the local list was replaced and freed by the nested step,
        // so its pointer is just compared and removed, not followed. New ones are added. This has
        // to run before the local list is cleared.
        for (obj* o : lent)
            if (!holds(local, o)) erase(c.comps, o);
        for (int i = 0; i < local->count; ++i)
            if (!holds(c.comps, local->items[i])) push(c.comps, local->items[i]);
    }

    // After a redone step: the lent components go back and the new blocks join the list.
    void hand_over(const std::vector<obj*>& lent, olist* local, olist* out) {
        give_back(lent, local);
        segline_list_clear(local);
        for (int i = 0; i < out->count; ++i)
            if (segline_list_append(blocks, out->items[i])) {
                // The blocks before i are in the main list already. Those from i on have no owner
                // yet and are freed here, without their components.
                for (int k = i; k < out->count; ++k)
                    segline_tree_extract4_free_object(out->items[k], OCR_KIND_COMPONENT);
                segline_list_clear(out);
                throw std::bad_alloc();
            }
        segline_list_clear(out);
    }

    // Puts all characters of the block back into one row and runs the line step on it alone. The
    // block must already be out of the main list: it travels in a list of its own and returns
    // through hand_over, possibly as several blocks.
    void redo_lines(obj* block) {
        obj* row = make(OCR_KIND_LINE, block);
        try {
            assign(&row->children, block_chars(block));
        } catch (...) {
            segline_free_object(row);
            throw;
        }
        for (int r = 0; r < block->children.count; ++r) segline_free_object(block->children.items[r]);
        segline_list_clear(&block->children);
        if (segline_list_append(&block->children, row)) {
            segline_tree_extract4_free_object(row, OCR_KIND_COMPONENT);
            throw std::bad_alloc();
        }
        segline_tree_extract4_set_direction(block, 0);
        // The nested step gets a private component list. It searches and changes just these, not
        // the rest of the region.
        const std::vector<obj*> lent = block_components(block);
        olist local{}, out{};
        try {
            assign(&local, lent);
            push(&out, block);
        } catch (...) {
            segline_list_clear(&local);
            segline_list_clear(&out);
            segline_tree_extract4_free_object(block, OCR_KIND_COMPONENT);
            throw;
        }
        ctx inner{&local, c.areas, c.work, c.p, c.second, c.scale};
        try {
            lines s{inner, &out, mode};
            s.run();
        } catch (...) {
            give_back(lent, &local);
            segline_list_clear(&local);
            segline_tree_extract4_free_list(&out, OCR_KIND_COMPONENT);
            throw;
        }
        hand_over(lent, &local, &out);
    }

    int redo_columns(obj* old) {
        // The components have to be collected before the block is freed, as its characters are the
        // way to find them.
        const std::vector<obj*> lent = block_components(old);
        segline_tree_extract4_free_object(old, OCR_KIND_COMPONENT);
        olist local{}, out{};
        int rc = 0;
        try {
            assign(&local, lent);
            ctx inner{&local, c.areas, c.work, c.p, c.second, c.scale};
            columns col{inner, &out, {}, {}};
            rc = col.run();
            // When the column step fails, the line step is skipped but the hand-over below still
            // happens, so components and finished blocks are not lost.
            if (!rc) {
                lines l{inner, &out, mode};
                l.run();
            }
        } catch (...) {
            give_back(lent, &local);
            segline_list_clear(&local);
            segline_tree_extract4_free_list(&out, OCR_KIND_COMPONENT);
            throw;
        }
        hand_over(lent, &local, &out);
        return rc;
    }

    int redo_cut_blocks(int i, int n) {
        // The blocks from index n on are the parts a cut has just appended. They are removed from
        // the end first, so that the index i still points at the block that was cut.
        std::vector<obj*> cut(blocks->items + n, blocks->items + blocks->count);
        obj* block = blocks->items[i];
        while (blocks->count > n) erase_at(blocks, blocks->count - 1);
        erase_at(blocks, i);
        // The block that was cut keeps its characters and gets new rows. The parts cut off are
        // rebuilt from their components, characters included. All results are appended at the end
        // of the list.
        redo_lines(block);
        for (size_t k = 0; k < cut.size(); ++k) {
            int rc = redo_columns(cut[k]);
            if (rc) {
                // The parts not yet reached are in no list any more, so they have to be freed
                // here.
                for (size_t m = k + 1; m < cut.size(); ++m)
                    segline_tree_extract4_free_object(cut[m], OCR_KIND_COMPONENT);
                return rc;
            }
        }
        return 0;
    }

    int run() {
        // A block that keeps being cut and joined again is left after this many passes.
        constexpr int kPassesPerBlock = 100;
        int n = blocks->count, passes = 0;
        for (int i = 0; i < blocks->count;) {
            if (++passes > kPassesPerBlock) {
                ++i;
                passes = 0;
                n = blocks->count;
                continue;
            }
            obj* b = blocks->items[i];
            cut_at_areas(b, c.areas);
            // The count is the signal throughout: unchanged means go on, smaller means blocks were
            // joined, larger means one was cut. An operation runs only if those before it changed
            // nothing.
            if (blocks->count == n) {
                join_overlapping(b);
                if (blocks->count == n) join_in_line(b);
                if (blocks->count == n) join_single_chars(b);
                if (blocks->count == n) {
                    ++i;
                    passes = 0;
                    continue;
                }
                // After a join the same index is examined again, because the larger block may now
                // reach further neighbours.
                if (blocks->count < n) {
                    n = blocks->count;
                    continue;
                }
            }
            // A cut happened. The redone blocks are appended and the next block has moved to this
            // index, so the index stays.
            if (int rc = redo_cut_blocks(i, n)) return rc;
            n = blocks->count;
        }
        return 0;
    }
};

int check_hand_written(const ctx& c, olist* blocks, olist* hand) {
    // A row counts as printed as soon as one character is read with confidence. Otherwise it is
    // removed and an area of its size goes to the hand list. The cheap reading of single
    // characters comes first, and the whole row is read as text only if that finds nothing.
    ocr_candidate pairs[10];
    auto text_confident = [&](const obj* row, bool* printed) {
        ocr_result r{};
        int rc = read_text(c, row, &r);
        if (rc) return rc;
        for (uint32_t i = 0; i < r.char_count && !*printed; ++i)
            if (!not_a_character(r.chars[i]) &&
                segline_tree_extract4_judge_char(r.chars[i].candidates[0].code, r.chars[i].candidates[0].distance) == 1)
                *printed = true;
        ocr_mem_free(r.chars, OCR_MEM_HERE);
        return 0;
    };
    for (int bi = 0; bi < blocks->count;) {
        obj* block = blocks->items[bi];
        for (int ri = 0; ri < block->children.count;) {
            obj* row = block->children.items[ri];
            bool printed = false;
            for (int k = 0; k < row->children.count && !printed; ++k) {
                reading best;
                if (int rc = read_char(c, row->children.items[k], pairs, &best)) return rc;
                const int j = judge(best);
                // A row of one character has no others to vouch for it, so a doubtful reading is
                // enough there.
                printed = j == 1 || (row->children.count == 1 && j == -1);
            }
            if (!printed)
                if (int rc = text_confident(row, &printed)) return rc;
            if (printed) {
                ++ri;
                continue;
            }
            obj* area = make(TB_KIND_HAND_WRITTEN, row);
            if (segline_list_append(hand, area)) {
                segline_free_object(area);
                throw std::bad_alloc();
            }
            // The components leave the region's list before they are freed below, so that later
            // steps do not meet them again.
            for (int k = 0; k < row->children.count; ++k) {
                const obj* ch = row->children.items[k];
                for (int m = 0; m < ch->children.count; ++m) erase(c.comps, ch->children.items[m]);
            }
            erase_at(&block->children, ri);
            // Components shared by two characters are freed once.
            std::vector<obj*> comps;
            // Collected before the row is freed, because its characters hold the only remaining
            // list of these components.
            for (int k = 0; k < row->children.count; ++k) {
                obj* ch = row->children.items[k];
                for (int m = 0; m < ch->children.count; ++m)
                    if (std::find(comps.begin(), comps.end(), ch->children.items[m]) == comps.end())
                        comps.push_back(ch->children.items[m]);
            }
            segline_tree_extract4_free_object(row, OCR_KIND_COMPONENT);
            for (obj* o : comps)
                if (!holds(c.comps, o)) segline_free_object(o);
        }
        // The rows that remain give new sizes and pitches. A block that has lost all its rows is
        // removed.
        if (block->children.count) {
            segline_tree_extract4_set_direction(block, block->direction);
            ++bi;
        } else {
            erase_at(blocks, bi);
            segline_free_object(block);
        }
    }
    return 0;
}

// Gathers blocks of the same direction and similar character size that lie close together, such as
// the lines of a paragraph. Rows are appended and not united.
void group_blocks(olist* blocks, const olist* areas, const tb_extract_params& p) {
    for (int pi = 0; pi < blocks->count; ++pi) {
        obj* P = blocks->items[pi];
        for (int xi = 0; xi < blocks->count; ++xi) {
            obj* X = blocks->items[xi];
            if (X == P || X->direction != P->direction) continue;
            // With a size of 20 and a similarity of 0.25, sizes from 15 to 26 match.
            if (X->char_size > int((1 + p.size_similarity) * P->char_size) + 1 ||
                X->char_size < int((1 - p.size_similarity) * P->char_size))
                continue;
            if (!nothing_between(P, X, blocks)) continue;
            // Blank pixels between the blocks on each axis; the value is negative where they
            // overlap, and such an axis passes the limit.
            const int gx = X->x1 < P->x1 ? P->x1 - X->x2 - 1 : X->x1 - P->x2 - 1;
            const int gy = X->y1 < P->y1 ? P->y1 - X->y2 - 1 : X->y1 - P->y2 - 1;
            const obj* m = segline_tree_extract4_median_char(P);
            if (!m) continue;
            // Along the line the distance may be two median characters, across it one. With a
            // median of 20 by 24 and direction 1 that is 40 in x and 24 in y. The median is taken
            // anew for each candidate, because the block grows.
            const int ax = P->direction == 2 ? width(m) : 2 * width(m);
            const int ay = P->direction == 2 ? 2 * height(m) : height(m);
            if (gx > ax || gy > ay || !can_join(P, X, areas, p, false)) continue;
            const int n = blocks->count;
            append_rows(P, blocks, xi, areas);
            if (blocks->count != n) {
                // The erased block may have stood before this one, so its index is looked up
                // again. The scan restarts because the larger box may reach blocks that were too
                // far away before.
                pi = index_of(blocks, P);
                xi = -1;
            }
        }
    }
}

}  // namespace

int segline_tree_extract4_can_join(ocr_layout_object* a, ocr_layout_object* b, const ocr_object_list* list,
                                   const tb_extract_params& params, int pitch_test) {
    // The answer is 1 or 0, with 0 for a missing block. The test sorts characters inside both
    // blocks, so it is not a pure query.
    if (!a || !b) return 0;
    return can_join(a, b, list, params, pitch_test != 0) ? 1 : 0;
}

int segline_tree_extract4_join_distribute(ocr_object_list* blocks, ocr_object_list* components,
                                          ocr_object_list* areas, const ocr_image_args* work,
                                          const tb_extract_params& params, int direction_mode,
                                          const tb_second_image* second, int scale) {
    if (!blocks || !components || !work) return 0;
    ctx c{components, areas, work, &params, second, scale};
    return guarded([&] {
        joining j{c, blocks, direction_mode & 0xFF};
        return j.run();
    });
}

int segline_tree_extract4_check_hand_written(ocr_object_list* blocks, ocr_object_list* hand,
                                             ocr_object_list* components, const ocr_image_args* work,
                                             const tb_extract_params& params, const tb_second_image* second,
                                             int scale) {
    if (!blocks || !hand || !components || !work) return 0;
    // No areas are passed on: this step reads and removes rows, and neither grows nor joins.
    ctx c{components, nullptr, work, &params, second, scale};
    return guarded([&] { return check_hand_written(c, blocks, hand); });
}

int segline_tree_extract4_cut_at_areas(ocr_object_list* blocks, ocr_layout_object* block, ocr_object_list* areas) {
    if (!blocks || !block) return 0;
    olist none{};
    // The image and the parameters can stay null, because cutting at areas uses neither. The
    // component list can be empty, as these cuts divide no components.
    ctx c{&none, areas, nullptr, nullptr, nullptr, 0};
    int rc = guarded([&] {
        joining j{c, blocks, 0};
        j.cut_at_areas(block, areas);
        return 0;
    });
    segline_list_clear(&none);
    return rc;
}

int segline_tree_extract4_group_blocks(ocr_object_list* blocks, ocr_object_list* areas,
                                       const tb_extract_params& params) {
    if (!blocks) return 0;
    return guarded([&] {
        group_blocks(blocks, areas, params);
        return 0;
    });
}

// ---------------------------------------------------------------------------------------
// Driver.

namespace {

struct section {
    // Times one step for the profiler from construction to the end of the scope, so that an early
    // return closes the measurement too. end may be called sooner; the flag keeps the destructor
    // from closing it a second time.
    const char* label;
    bool open = true;
    explicit section(int step) : label(kTreeExtractLabels[step]) { ocr_profile_begin(label); }
    void end() {
        if (open) ocr_profile_end(label);
        open = false;
    }
    ~section() { end(); }
};

bool output_hand_text(const tb_extract_params& p) {
    // Hand-written areas are handed out when the engine setting asks for it or the mode is 2;
    // otherwise they are discarded at the end.
    return get_engine_param_OutputHandText() || p.hand_written_mode == 2;
}

}  // namespace

int segline_tree_extract4_extract_blocks(ocr_object_list* components, ocr_object_list* characters,
                                         ocr_object_list* rows, ocr_object_list* blocks, ocr_object_list* areas,
                                         ocr_image_args image, tb_extract_params params, const uint8_t* pixels,
                                         int direction_mode, int only_horizontal, const tb_second_image* second,
                                         int scale) {
    // Runs the whole chain: noise removal, columns, lines, joining, hand-written rows, grouping,
    // and the lists for the caller. Each step builds on the blocks the one before has left, and
    // the first nonzero code ends the chain. The row and character lists are optional outputs; the
    // component and block lists are required.
    section pre(0);
    if (!components && !characters && !rows && !blocks && !areas && !pixels) return 0;
    if (!components || !blocks) return 0;
    // Clearing the low byte gives mode 0, which forces rows along x in the line step and in
    // joining.
    if (only_horizontal) direction_mode &= ~0xFF;
    const int mode = direction_mode & 0xFF;
    ocr_image_args work = image;
    work.height = int16_t(image.height);
    // The copy takes its pixels from the separate argument; the size and the bytes per line still
    // come from the image passed in.
    work.bits = pixels;
    const int W = OCR_POINT_X(image.end) - OCR_POINT_X(image.start) + 1;
    const int H = OCR_POINT_Y(image.end) - OCR_POINT_Y(image.start) + 1;
    const int m = params.frame_margin;
    for (int i = 0; i < components->count;) {
        obj* o = components->items[i];
        // The frame is the region less a margin on each side. Components are dropped for good
        // here, so nothing after this step sees them.
        if (segline_tree_extract4_is_noise(o, m, m, W - m, H - m, params)) {
            erase_at(components, i);
            segline_tree_extract4_free_object(o, 0);
        } else {
            ++i;
        }
    }
    pre.end();
    // With nothing left to read this is a success, and the lists of the caller are not touched.
    if (components->count == 0) return 0;
    {
        section s(1);
        if (int rc = segline_tree_extract4_extract_columns(blocks, components, areas, &work, params, second, scale))
            return rc;
    }
    {
        section s(2);
        if (int rc = segline_tree_extract4_extract_lines(blocks, components, areas, &work, params, mode)) return rc;
    }
    {
        section s(3);
        if (int rc = segline_tree_extract4_join_distribute(blocks, components, areas, &work, params, mode, second,
                                                           scale))
            return rc;
    }
    olist hand{};
    // For the failure exits: the hand areas may already stand in the caller's area list, so they
    // are taken out there before they are freed.
    auto drop_hand = [&] {
        for (int i = 0; areas && i < hand.count; ++i) erase(areas, hand.items[i]);
        segline_tree_extract4_free_list(&hand, 0);
    };
    // Settles who owns the hand areas: either they move to the block list or they are freed. In
    // both cases the local list is empty afterwards.
    auto hand_out = [&] {
        if (output_hand_text(params)) {
            for (int i = 0; i < hand.count; ++i)
                if (segline_list_append(blocks, hand.items[i])) {
                    // The areas before k have gone to the block list already; just the rest is
                    // still owned here.
                    for (int k = i; k < hand.count; ++k) segline_free_object(hand.items[k]);
                    segline_list_clear(&hand);
                    return 1;
                }
            segline_list_clear(&hand);
            return 0;
        }
        segline_tree_extract4_free_list(&hand, 0);
        return 0;
    };
    {
        section s(4);
        const bool check = params.hand_written_mode != 0 || get_engine_param_UseHandTypeCheck();
        if (check) {
            if (int rc = segline_tree_extract4_check_hand_written(blocks, &hand, components, &work, params, second,
                                                                  scale)) {
                drop_hand();
                return rc;
            }
            // No printed text is left, so there is nothing to cut or group. The hand areas have
            // not been put into the area list yet and can be handed out directly.
            if (blocks->count == 0) return hand_out();
        }
        if (hand.count) {
            int rc = guarded([&] {
                // The hand areas join the other areas for a while, so that grouping does not unite
                // blocks across hand-written text.
                for (int i = 0; areas && i < hand.count; ++i) push(areas, hand.items[i]);
                return 0;
            });
            for (int i = 0; !rc && i < blocks->count;) {
                const int n = blocks->count;
                rc = segline_tree_extract4_cut_at_areas(blocks, blocks->items[i], &hand);
                // The index moves on when the block was left whole. After a cut the same block is
                // checked again, and the parts appended have their turn later.
                if (blocks->count == n) ++i;
            }
            if (rc) {
                drop_hand();
                return rc;
            }
        }
    }
    {
        section s(5);
        if (int rc = segline_tree_extract4_group_blocks(blocks, areas, params)) {
            drop_hand();
            return rc;
        }
    }
    section post(6);
    if (hand.count) {
        // The hand areas were just guests in this list. They are removed before hand_out, which
        // may free them.
        for (int i = 0; areas && i < areas->count;)
            if (areas->items[i]->kind == TB_KIND_HAND_WRITTEN) erase_at(areas, i);
            else ++i;
        if (int rc = hand_out()) return rc;
    }
    // Comes after the last change to the tree, because joins and splits above do not maintain the
    // parent pointers.
    segline_tree_extract4_set_parents(blocks, nullptr);
    return guarded([&] {
        for (int b = 0; b < blocks->count; ++b) {
            const obj* block = blocks->items[b];
            // Handed-out hand areas stand in the same list and have no rows to report.
            if (block->kind != OCR_KIND_TEXT_BLOCK) continue;
            for (int r = 0; r < block->children.count; ++r)
                if (rows && !holds(rows, block->children.items[r])) push(rows, block->children.items[r]);
        }
        for (int r = 0; rows && characters && r < rows->count; ++r) {
            const obj* row = rows->items[r];
            // Walks all rows in the list, including any the caller had put there before. The check
            // keeps a character from being entered twice.
            for (int k = 0; k < row->children.count; ++k)
                if (!holds(characters, row->children.items[k])) push(characters, row->children.items[k]);
        }
        return 0;
    });
}
