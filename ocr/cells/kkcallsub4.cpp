// The engine-1 call of the second-generation segmentation: keep-all and mode word 1, and
// every cell names its four border lines.
#include "kkcallsub_impl.h"

int kkcallsub4_extract(const BYTE* bits, int source_width, int rows, int width, int resolution,
                       tbl_table_list4* out, int grouping, tbl_image* out_image) {
    return kkcallsub_detail::extract(bits, source_width, rows, width, resolution, out, grouping, out_image, 1, 1);
}

void kkcallsub4_free_list(tbl_table_list4* list) { kkcallsub_detail::free_list(list); }
