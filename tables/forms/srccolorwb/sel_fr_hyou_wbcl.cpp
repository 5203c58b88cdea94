// Stand-in of the white-background colour form pipeline until it lands: no table is found.
#include "srctablemain/formpipelines.h"

int32_t sel_fr_hyou_wbcl(uint8_t*, uint8_t*, int32_t*, XYLABEL**, int32_t, LBLINF*, LBLFRAME*, LBLISO*, int32_t,
                         int32_t, VLINE*, HLINE*, int8_t*, int8_t*, int32_t, int32_t, TENSENBOX*, TENSENBOX*,
                         TENSENSPAN*, TENSENSPAN*, int32_t, int32_t, int32_t, SELHYOU** tables, int32_t* tableCount,
                         int32_t, int32_t, uint8_t*, int32_t, int32_t) {
    *tables = nullptr;
    *tableCount = 0;
    return 0;
}
