// Stand-in of the table data preparation until it lands: no table is found.
#include "srctablemain/sel_kk_getdata.h"

int32_t sel_kk_getdata(uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t, int32_t, XYLABEL**, int32_t,
                       SELHYOU** tables, int32_t* tableCount, int32_t, uint8_t*, int32_t, int32_t, int32_t*, int32_t,
                       int32_t) {
    if (tables) *tables = nullptr;
    if (tableCount) *tableCount = 0;
    return 0;
}
