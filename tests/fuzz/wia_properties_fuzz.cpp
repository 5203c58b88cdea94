// Property values an application writes, checked and turned into transfer geometry by the
// service helpers, and the transfer path's line layout over a buffer of that geometry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "WiaScannerDevice.h"

namespace {

// Feeds input values into the WIA service helpers as item properties, then runs the driver's line
// handling on the geometry that comes back. Reader hands out the input four bytes at a time and
// returns 0 once it is used up, so a short input still runs the whole path. All steps share one
// item context: the properties are written, then given a range and a flag rule, validated and
// adjusted for the scan rectangle, and only then does wiasGetImageInformation read them. The
// buffer steps run only when that call succeeds and the item size is at most 4 MiB.
struct Reader {
    const uint8_t* p;
    size_t n;
    LONG Next() {
        LONG v = 0;
        const size_t k = n < 4 ? n : 4;
        std::memcpy(&v, p, k);
        p += k;
        n -= k;
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    BSTR name = SysAllocString(u"Top");
    IWiaDrvItem* item = nullptr;
    wiasCreateDrvItem(WiaItemTypeImage | WiaItemTypeFile, name, name, nullptr, 32, nullptr, &item);
    SysFreeString(name);
    if (!item) return 0;
    BYTE* ctx = plat::wia_item_context(item);
    const PROPID ids[] = {WIA_IPS_XRES, WIA_IPS_YRES, WIA_IPS_XPOS, WIA_IPS_YPOS, WIA_IPS_XEXTENT,
                          WIA_IPS_YEXTENT, WIA_IPA_DEPTH, WIA_IPA_TYMED, WIA_IPS_CUR_INTENT};
    PROPSPEC specs[9];
    for (int i = 0; i < 9; ++i) {
        specs[i].ulKind = PRSPEC_PROPID;
        specs[i].propid = ids[i];
        // The mask keeps every written value in 0..65535, so -1 from the input is written as
        // 65535.
        wiasWritePropLong(ctx, ids[i], in.Next() & 0xFFFF);
    }
    const GUID formats[] = {WiaImgFmt_BMP, WiaImgFmt_MEMORYBMP, WiaImgFmt_TIFF};
    // The cast keeps the index in 0..2; a negative LONG would give a negative remainder.
    wiasWritePropGuid(ctx, WIA_IPA_FORMAT, formats[static_cast<uint32_t>(in.Next()) % 3]);
    WIA_PROPERTY_INFO range{};
    range.lAccessFlags = WIA_PROP_RW | WIA_PROP_RANGE;
    range.vt = VT_I4;
    // Minimum, maximum and step come unchecked from the input, so the minimum may exceed the
    // maximum and the step may be 0 or negative.
    range.ValidVal.Range = {in.Next(), 0, in.Next(), in.Next()};
    wiasSetItemPropAttribs(ctx, 1, &specs[0], &range);
    WIA_PROPERTY_INFO flag{};
    flag.lAccessFlags = WIA_PROP_RW | WIA_PROP_FLAG;
    flag.vt = VT_I4;
    flag.ValidVal.Flag.ValidBits = 0x30007;
    wiasSetItemPropAttribs(ctx, 1, &specs[8], &flag);
    wiasValidateItemProperties(ctx, 9, specs);

    WIA_PROPERTY_CONTEXT pc{};
    if (wiasCreatePropContext(9, specs, 0, nullptr, &pc) == S_OK) {
        WIAS_CHANGED_VALUE_INFO v{};
        wiasGetChangedValueLong(ctx, &pc, FALSE, WIA_IPS_CUR_INTENT, &v);
        wiasUpdateScanRect(ctx, &pc, in.Next(), in.Next());
        wiasFreePropContext(&pc);
    }

    MINIDRV_TRANSFER_CONTEXT t{};
    if (wiasGetImageInformation(ctx, WIAS_INIT_CONTEXT, &t) == S_OK && t.lItemSize <= (1 << 22)) {
        std::vector<BYTE> buffer(static_cast<size_t>(t.lItemSize) + 1);
        t.pTransferBuffer = buffer.data();
        t.lBufferSize = static_cast<LONG>(buffer.size());
        wiasGetImageInformation(ctx, 0, &t);
        wiadrv::ValidateDataTransferContext(&t);
        // Bytes of a line without padding, rounded up: 10 pixels of 1 bit give (10 + 7) / 8 = 2.
        // The product needs 64 bits, since 65535 * 65535 does not fit a LONG.
        const LONG raw = static_cast<LONG>((static_cast<long long>(t.lWidthInPixels) * t.lDepth + 7) / 8);
        const LONG room = t.lBufferSize - t.lHeaderSize;
        // Packed bytes of as many padded lines as fit: room 100, padded 12 and raw 10 give 8 * 10
        // = 80. The lower bound of 1 prevents a division by zero.
        const LONG got = raw > 0 ? std::min<LONG>(room / std::max<LONG>(t.cbWidthInBytes, 1) * raw, room) : 0;
        if (got > 0 && t.cbWidthInBytes >= raw) {
            const LONG aligned = wiadrv::AlignInPlace(buffer.data() + t.lHeaderSize, got, t.cbWidthInBytes, raw);
            if (aligned > room) abort();
        }
        static auto* device = new wiadrv::CWIAScannerDevice(nullptr);
        wiadrv::MINIDRV_ITEM_CONTEXT itemContext{};
        itemContext.lBytesPerScanLine = in.Next();
        itemContext.lBytesPerScanLineRaw = raw;
        t.tymed = (in.Next() & 1) ? TYMED_FILE : TYMED_HGLOBAL;
        device->VerticalFlip(&itemContext, &t);
        device->SwapBuffer24(buffer.data(), t.lBufferSize);
    }
    item->Release();
    return 0;
}
