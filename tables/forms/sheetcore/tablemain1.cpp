// The first engine's front door: the settings exports, whose values the second engine reads,
// the page values of the current run, and the release of a table result.
#include "O9iptablecore.h"
#include "memcorewrapper.h"
#include "tablesettings.h"

int32_t thread_count = 0;
int32_t max_label = 0;
int32_t extract_params[9] = {5, -1, 10, 12, 20, 100, 8, 10, 10};

int32_t page_dpi = 0;
int32_t page_width = 0;
int32_t page_height = 0;
int32_t page_reduction = 0;

TABLECORE_EXPORT int WINAPI SetTableEnableThread(int n) {
    int stored = n;
    if (n < 0)
        stored = 0;
    else if (n > 8)
        stored = 8;
    else if (n == 1)
        stored = 2;
    thread_count = stored;
    return (n < 0 || n > 8) ? stored : n;
}

TABLECORE_EXPORT int WINAPI SetTableExtractParam(int p1, int p2, int p3, int p4, int p5, int p6, int p7, int p8,
                                                 int p9) {
    const int values[9] = {p1, p2, p3, p4, p5, p6, p7, p8, p9};
    for (int i = 0; i < 9; ++i) extract_params[i] = values[i];
    return 0;
}

TABLECORE_EXPORT int WINAPI SetTableMaxLabel(int n) {
    max_label = n < 0 ? 0 : n;
    return 0;
}

TABLECORE_EXPORT void WINAPI FreeHYOUALL(HYOUALL all) {
    if (all.tables) {
        for (int32_t t = 0; t < all.tableCount; ++t) {
            HYOU& table = all.tables[t];
            if (table.cells) {
                for (int32_t c = 0; c < table.cellCount; ++c) {
                    HYOUCELL& cell = table.cells[c];
                    if (cell.itemCount != 0 && cell.items) ocr_mem_free(cell.items, OCR_MEM_HERE);
                }
                ocr_mem_free(table.cells, OCR_MEM_HERE);
            }
            if (table.hlines) ocr_mem_free(table.hlines, OCR_MEM_HERE);
            if (table.vlines) ocr_mem_free(table.vlines, OCR_MEM_HERE);
            if (table.frames) ocr_mem_free(table.frames, OCR_MEM_HERE);
        }
    }
    ocr_mem_free(all.tables, OCR_MEM_HERE);
}
