// The classic engine-1 call: the caller chooses the keep-all flag, the mode word and the
// grouping.
#include "kkcallsub_impl.h"

// Shifts a left, top, right, bottom box and clamps each coordinate on its own, so a box pushed
// past an edge collapses onto it. With dx -64 and limit_x 99, x 50 becomes 0 and x 200 becomes 99.
void kkcallsub_shift_box(uint16_t box[4], int dx, int dy, int limit_x, int limit_y) {
    auto shift = [](uint16_t v, int d, int limit) {
        // Summed as int so that a negative result can be seen before the narrowing to 16 bits.
        const int s = int(v) + d;
        return uint16_t(s < 0 ? 0 : s > limit ? limit : s);
    };
    box[0] = shift(box[0], dx, limit_x);
    box[1] = shift(box[1], dy, limit_y);
    box[2] = shift(box[2], dx, limit_x);
    box[3] = shift(box[3], dy, limit_y);
}

int kkcallsub_extract(const BYTE* bits, int source_width, int rows, int width, int resolution, tbl_table_list* out,
                      int grouping, tbl_image* out_image, int keep_all, int mode) {
    return kkcallsub_detail::extract(bits, source_width, rows, width, resolution, out, grouping, out_image, keep_all,
                                     mode);
}

void kkcallsub_free_list(tbl_table_list* list) { kkcallsub_detail::free_list(list); }
