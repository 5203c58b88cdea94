// The old ruled-line extraction: the first engine finds the tables of the page and the lines
// of every table it found become the work lines.
#include <math.h>
#include <string.h>

#include "memcorewrapper.h"
#include "tablemain2.h"
#include "tablesettings.h"

// Runs the first engine into a temporary HYOUALL and flattens its tables into one array of
// horizontal and one of vertical work lines, which the caller then owns. The engine is called
// through this pointer, initially TableMain1. The reduction factor is read before that call, and
// KeisenToWork divides every coordinate by it.
ExtractOldTableMain1Fn extractoldkeisen_tablemain1 = TableMain1;

// The centre is taken in page pixels and then divided. With k = 2, (100, 201) to (501, 204) is
// horizontal: y = 406 >> 1 = 203 becomes 101, and x runs from 50 to 250. Equal extents count as
// vertical.
WORKKEISEN KeisenToWork(const KEISEN& line, int index, int k) {
    if (k < 1) k = 1;
    const int x1 = static_cast<uint16_t>(line.x1), y1 = static_cast<uint16_t>(line.y1);
    const int x2 = static_cast<uint16_t>(line.x2), y2 = static_cast<uint16_t>(line.y2);
    // The first engine answers in page pixels; the work lines are at the working scale.
    const auto work = [k](int c) { return static_cast<uint16_t>(c / k); };
    WORKKEISEN out;
    memset(&out, 0, sizeof out);
    if (x2 - x1 > y2 - y1) {
        out.x1 = work(x1);
        out.x2 = work(x2);
        out.y1 = out.y2 = work((y1 + y2 + 1) >> 1);
    } else {
        out.x1 = out.x2 = work((x1 + x2 + 1) >> 1);
        out.y1 = work(y1);
        out.y2 = work(y2);
    }
    const float t = line.thickness;
    // The fraction is dropped, so 2.9 gives 2. NaN fails both comparisons and ends as 1.
    out.thickness = (t >= 1.0f && t < 2147483647.0f) ? static_cast<int32_t>(t) : (t >= 2147483647.0f ? 2147483647 : 1);
    out.kind = out.kind2 = makehyouresult_work_kind(line.kind);
    out.index = index;
    return out;
}

int ExtractOldKeisen(BYTE* imageA, BYTE* imageB, int width, int height, int arg5, int dpi, int arg8,
                     BITMAPINFOHEADER* header, BYTE* pixels, int arg11, int arg12, int arg13, int arg14, int arg15,
                     int* hCount, WORKKEISEN** h, int* vCount, WORKKEISEN** v) {
    *hCount = *vCount = 0;
    *h = *v = nullptr;
    // The factor the caller stored for this run; the first engine overwrites the page values.
    const int k = page_reduction > 0 ? page_reduction : 1;
    HYOUALL all;
    memset(&all, 0, sizeof all);
    const int rc = extractoldkeisen_tablemain1(imageA, imageB, width, height, arg5, dpi, &all, arg8, header, pixels,
                                               arg11, arg12, arg13, arg14, arg15, 1);
    if (rc) return rc;
    // The totals are upper bounds, since tables may be skipped below.
    const int64_t hRoom = all.hlineTotal > 0 ? all.hlineTotal : 0, vRoom = all.vlineTotal > 0 ? all.vlineTotal : 0;
    WORKKEISEN* hw = nullptr;
    WORKKEISEN* vw = nullptr;
    if (hRoom > 0) hw = static_cast<WORKKEISEN*>(ocr_mem_malloc(sizeof(WORKKEISEN) * hRoom, OCR_MEM_HERE));
    if (vRoom > 0 && (hRoom == 0 || hw)) vw = static_cast<WORKKEISEN*>(ocr_mem_malloc(sizeof(WORKKEISEN) * vRoom, OCR_MEM_HERE));
    if ((hRoom > 0 && !hw) || (vRoom > 0 && !vw)) {
        if (hw) ocr_mem_free(hw, OCR_MEM_HERE);
        if (vw) ocr_mem_free(vw, OCR_MEM_HERE);
        FreeHYOUALL(all);
        return 1;
    }
    int nh = 0, nv = 0;
    for (int t = 0; all.tables && t < all.tableCount; ++t) {
        const HYOU& table = all.tables[t];
        // A table lacking either direction contributes no lines at all.
        if (table.hlineCount <= 0 || table.vlineCount <= 0 || !table.hlines || !table.vlines) continue;
        // Numbering runs on across tables: 3 and then 2 horizontals get 0 to 2 and 3 to 4. The
        // room check keeps the writes inside the array whatever the tables' own counts say.
        for (int i = 0; i < table.hlineCount && nh < hRoom; ++i, ++nh) hw[nh] = KeisenToWork(table.hlines[i], nh, k);
        for (int i = 0; i < table.vlineCount && nv < vRoom; ++i, ++nv) vw[nv] = KeisenToWork(table.vlines[i], nv, k);
    }
    FreeHYOUALL(all);
    // When every table was skipped, the unused block is freed so that a count of 0 comes with a
    // null array.
    if (nh == 0 && hw) {
        ocr_mem_free(hw, OCR_MEM_HERE);
        hw = nullptr;
    }
    if (nv == 0 && vw) {
        ocr_mem_free(vw, OCR_MEM_HERE);
        vw = nullptr;
    }
    *hCount = nh;
    *h = hw;
    *vCount = nv;
    *v = vw;
    return 0;
}
