// Line building and single-character reading.
#include "search_line.h"

#include <string.h>

#include <algorithm>

#include "feat2.h"
#include "globaldata.h"
#include "line_records.h"
#include "memcorewrapper.h"
#include "ocr_cc.h"
#include "recogexecute.h"

ocr_gray_recognizer search_line_gray = {0, nullptr, 0};

namespace {

struct id_list {
    uint16_t* ids;
    int count;
    bool contains(int id) const {
        for (int i = 0; i < count; ++i)
            if (ids[i] == id) return true;
        return false;
    }
    // Takes out the first match and closes the gap, so the remaining ids keep their order; an id
    // that is not listed changes nothing.
    void remove(int id) {
        for (int i = 0; i < count; ++i)
            if (ids[i] == id) {
                memmove(ids + i, ids + i + 1, sizeof(uint16_t) * size_t(count - i - 1));
                --count;
                return;
            }
    }
};

int tail_of(const ocr_line_chain* chain, int member) {
    while (chain[member].next >= 0) member = chain[member].next;
    return member;
}

// Joins the lines of two components and drops the larger id from the list.
void join(ocr_line_chain* chain, id_list& list, int current, int existing) {
    // Both ids are read before the merge, which overwrites the larger one with the smaller in
    // every member.
    const int a = chain[current].id, b = chain[existing].id;
    search_line_merge_chains(chain, current, existing);
    list.remove(std::max(a, b));
}

}  // namespace

void search_line_merge_chains(ocr_line_chain* chain, int current, int existing) {
    const int a = chain[current].id, b = chain[existing].id;
    int from, to, id, head;
    if (b < a) {
        to = tail_of(chain, existing);
        from = chain[current].head;
        id = b;
        head = chain[existing].head;
    } else {
        to = tail_of(chain, current);
        from = chain[existing].head;
        id = a;
        head = chain[current].head;
    }
    chain[to].next = from;
    for (int m = from; m >= 0; m = chain[m].next) {
        chain[m].id = id;
        chain[m].head = head;
    }
}

// Works in three passes: walk the forward links from components that are not taken, join lines
// through the backward links of such components, then write each component's line id into its
// index field. Direction 1 follows right and left links, any other value follows below and above.
int search_line_build_lines(ocr_cc_neighbour* table, int count, int direction, uint16_t* lineIds, int* lineCount) {
    *lineCount = 0;
    if (count <= 0) return 0;
    auto* chain = static_cast<ocr_line_chain*>(ocr_mem_malloc(sizeof(ocr_line_chain) * size_t(count), OCR_MEM_HERE));
    if (!chain) return 1;
    for (int i = 0; i < count; ++i) chain[i] = {-1, -1, -1};
    for (int i = 0; i < count; ++i) table[i].label = 0;
    const bool h = direction == 1;
    auto forward = [&](int i) { return int(h ? table[i].right : table[i].below); };
    auto backward = [&](int i) { return int(h ? table[i].left : table[i].above); };
    auto taken = [&](int i) { return (h ? table[i].left_of : table[i].above_of) != OCR_NONE16; };
    auto valid = [&](int j) { return j != OCR_NONE16 && j < count; };
    id_list list{lineIds, 0};

    // At the line limit the walk stops, but the lines built so far are finished as usual:
    // their components keep their line ids, so no line is cut down to its first component.
    bool full = false;
    for (int i = 0; i < count && !full; ++i) {
        if (table[i].label || taken(i)) continue;
        chain[i] = {i, -1, i};
        table[i].label = 1;
        int cur = i;
        for (;;) {
            const int nb = forward(cur);
            // Equal ids mean a loop: with 0 linking to 1 and 1 back to 0, the walk from 0 ends
            // after 1.
            if (!valid(nb) || chain[nb].id == i) {  // a link back into the chain ends it too
                list.ids[list.count++] = uint16_t(i);
                full = list.count >= OCR_MAX_LINES;
                break;
            }
            if (chain[nb].id >= 0) {
                join(chain, list, cur, nb);
                if (!list.contains(chain[nb].id)) list.ids[list.count++] = uint16_t(chain[nb].id);
                full = list.count >= OCR_MAX_LINES;
                break;
            }
            chain[cur].next = nb;
            chain[nb] = {i, -1, i};
            table[nb].label = 1;
            cur = nb;
        }
    }
    for (int i = 0; i < count; ++i) {
        if (taken(i) || chain[i].id < 0) continue;
        const int left = backward(i);
        if (valid(left) && chain[left].id >= 0 && chain[left].id != chain[i].id) join(chain, list, i, left);
    }
    for (int i = 0; i < count; ++i) table[i].index = chain[i].id >= 0 ? uint16_t(chain[i].id) : OCR_NONE16;
    *lineCount = list.count;
    ocr_mem_free(chain, OCR_MEM_HERE);
    return full ? 8 : 0;
}

// Reads one box: normalise to a grid, extract features, reduce them unless the thread turns that
// off, classify, then copy the candidates out. A box that is too small, or that fails in
// normalising or extraction, ends at the reject answer at the bottom.
int search_line_recognize_char(const uint16_t box[4], ocr_candidate* candidates, const uint8_t* image,
                               int bytesPerLine, int candidateCount, int reference, int* status,
                               const ocr_code_restriction* restriction, ocr_read_options* options,
                               ocr_work_area* work) {
    // The grey recogniser replaces the whole path below: image, restriction and options go unused
    // and *status is left as it was.
    if (search_line_gray.active && search_line_gray.recognize)
        return search_line_gray.recognize(box[0], box[1], box[2], box[3], candidates, candidateCount, work,
                                          search_line_gray.options);
    const int w = box[2] - box[0] + 1, h = box[3] - box[1] + 1;
    // One side above a tenth of the reference is enough: at reference 40 a box of 5 x 1 is read
    // and one of 4 x 4 is not.
    if (reference >= 5 && (w > reference * 0.1 || h > reference * 0.1) && candidateCount > 0) {
        ocr_char_grid grid;
        ocr_bit_image im{image, bytesPerLine};
        int sizeClass = options->size_class;
        const int n = feat2_normalize(&im, box[0], box[1], box[2], box[3], &grid, reference, options->norm_mode,
                                      &sizeClass);
        *status = sizeClass;
        options->size_class = sizeClass;
        int8_t featureBytes[288], reducedBytes[16];
        ocr_feature_vector feature{288, featureBytes}, reduced{16, reducedBytes};
        if (n >= 0 && feat2_extract(&grid, &feature) == 0) {
            const bool reduce = !work->thread->no_reduction;
            if (reduce) reduction_project(&feature, &reduced, work->dictionaries);
            // The classifier may answer 20 reject entries: it writes into a list of its own.
            ocr_candidate list[OCR_MAX_CANDIDATES];
            ocr_cand_list out{0, list};
            const int rc = recogexecute_classify_char(&feature, reduce ? &reduced : nullptr, &out, restriction,
                                                      options->wanted, options->info, work);
            if (rc) {
                *status = rc;
                return 0;
            }
            *status = 0;
            const int copied = std::min<int>(out.count, candidateCount);
            memcpy(candidates, list, sizeof(ocr_candidate) * size_t(copied));
            return copied > 0 ? list[0].distance : 3000;
        }
    }
    if (candidateCount > 0) candidates[0] = {0xFFFD, 0xFFFF};
    *status = 0;
    return 3000;
}

uint16_t search_line_map_symbol_code(uint16_t code) {
    static const uint16_t kMap[][2] = {
        {0x2E21, 0x8141}, {0x2E22, 0x8142}, {0x2E23, 0x8143}, {0x2E24, 0x8144}, {0x2E26, 0x8151}, {0x2E27, 0x815B},
        {0x2E28, 0x817C}, {0x2E29, 0x815D}, {0x2E2A, 0x8160}, {0x2E2C, 0x8162}, {0x2E2D, 0x8163}, {0x2E2F, 0x8165},
        {0x2E30, 0x8166}, {0x2E32, 0x8167}, {0x2E31, 0x8168}, {0x2E33, 0x8169}, {0x2E34, 0x816A}, {0x2E35, 0x816B},
        {0x2E36, 0x816C}, {0x2E37, 0x816D}, {0x2E38, 0x816E}, {0x2E39, 0x816F}, {0x2E3A, 0x8170}, {0x2E3B, 0x8171},
        {0x2E3C, 0x8172}, {0x2E3D, 0x8173}, {0x2E3E, 0x8174}, {0x2E3F, 0x8175}, {0x2E40, 0x8176}, {0x2E41, 0x8177},
        {0x2E42, 0x8178}, {0x2E43, 0x8179}, {0x2E44, 0x817A}};
    // Codes outside this range pass through unchanged; a code inside it without an entry, such as
    // 0x2E25, gives 0xFFFF.
    if (code < 0x2E21 || code > 0x2E44) return code;
    for (const auto& e : kMap)
        if (e[0] == code) return e[1];
    return 0xFFFF;
}

// Packs each node's reference box into two words, then sets the reference box to the node's own
// box. The right and bottom set here are one past the last pixel: x 10 and width 5 give 15.
void search_line_save_line_codes(ocr_line_record* lines, uint32_t* save) {
    size_t k = 0;
    for (ocr_line_record* l = lines; l; l = l->next)
        for (ocr_char_node* n = l->nodes; n; n = n->next) {
            // The uint16_t casts keep a negative coordinate inside its half: left -1 and top 2
            // pack to 0x0002FFFF.
            save[k++] = uint16_t(n->ref_left) | uint32_t(uint16_t(n->ref_top)) << 16;
            save[k++] = uint16_t(n->ref_right) | uint32_t(uint16_t(n->ref_bottom)) << 16;
            n->ref_left = n->x;
            n->ref_top = n->y;
            n->ref_right = int16_t(n->x + n->width);
            n->ref_bottom = int16_t(n->y + n->height);
        }
}

// Reads the words back in list order, so no line or node may be added, removed or moved since the
// save.
void search_line_restore_line_codes(ocr_line_record* lines, const uint32_t* save) {
    size_t k = 0;
    for (ocr_line_record* l = lines; l; l = l->next)
        for (ocr_char_node* n = l->nodes; n; n = n->next) {
            n->ref_left = int16_t(save[k] & 0xFFFF);
            n->ref_top = int16_t(save[k++] >> 16);
            n->ref_right = int16_t(save[k] & 0xFFFF);
            n->ref_bottom = int16_t(save[k++] >> 16);
        }
}

int search_line_count_pitch_lines(ocr_pitch_candidate* candidates, int count) {
    int accepted = 0;
    for (int c = 0; c < count; ++c) {
        ocr_pitch_candidate& r = candidates[c];
        int n = 0;
        int heights = 0, maxW = 0, maxH = 0;
        while (n < 30) {
            const ocr_pitch_box& b = r.boxes[n];
            if (!b.x && !b.y && !b.width && !b.height) break;
            heights += b.height;
            maxW = std::max<int>(maxW, b.width);
            maxH = std::max<int>(maxH, b.height);
            ++n;
        }
        r.half_height = int16_t(n ? heights / n / 2 : 0);
        // work holds box centres first, then the distance to the next centre; the last box keeps
        // its centre. Centres 10, 30 and 52 become 20, 22 and 52.
        for (int i = 0; i < n; ++i) r.boxes[i].work = r.boxes[i].x + r.boxes[i].width / 2;
        for (int i = 0; i + 1 < n; ++i) r.boxes[i].work = r.boxes[i + 1].work - r.boxes[i].work;
        bool rejected = false;
        // Neighbouring distances may differ by at most half_height. The bound i + 2 keeps the last
        // box out, whose work is not a distance.
        if (n >= 3)
            for (int i = 0; i + 2 < n && !rejected; ++i)
                rejected = std::abs(r.boxes[i + 1].work - r.boxes[i].work) > r.half_height;
        // A score of 0 means no mark, unless uneven distances already rejected the candidate.
        if (!rejected && r.values[0] == 0) {
            r.mark = 0;
            continue;
        }
        if (rejected || r.values[0] > 2.0f || maxW > 1.1 * maxH) {
            r.mark = 255;
            continue;
        }
        r.mark = 1;
        ++accepted;
    }
    return accepted;
}
