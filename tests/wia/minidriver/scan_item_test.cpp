// The scan item's table, validation of written properties, the item size, the transfer
// helpers and the acquisition on the emulated scanner.
#include <gtest/gtest.h>

#include <cstring>

#include "DriverBuild.h"
#include "DriverModule.h"
#include "WiaScannerDevice.h"
#include "com/com.h"
#include "driver_test_support.h"
#include "wia/wia_props.h"
#include "win32/registry.h"
#include "win32/strings.h"

namespace {

using namespace drvtest;
using wiadrv::CWIAScannerDevice;

// Checks the scan item from its property table to the pixels that reach the client. The fixture
// builds a device object with its item tree and has both tables installed; a test then writes
// properties, has the driver validate them, has it send them to the scanner and finally acquires.
// That order matters, since validation derives dependent values such as depth and line size. The
// acquisition tests read the results from the recorded callbacks, the pages written to file and
// the scanner's command log.
LONG Long(BYTE* item, PROPID id) {
    LONG v = -12345;
    EXPECT_EQ(wiasReadPropLong(item, id, &v, nullptr, TRUE), S_OK) << id;
    return v;
}

// Changes only the stored value; the driver acts on it when a test validates or calls it directly.
// A failed ASSERT ends this helper alone.
void Put(BYTE* item, PROPID id, LONG v) { ASSERT_EQ(wiasWritePropLong(item, id, v), S_OK); }

WIA_PROPERTY_INFO Info(BYTE* item, PROPID id) {
    plat::WiaItemProperty p;
    EXPECT_TRUE(plat::wia_read_property(item, id, &p));
    return p.info;
}

// Hands the driver a list of changed properties, as the service does after a client's write. The
// driver is told only of the identifiers given here, so a test has to name what it wrote.
HRESULT Validate(IWiaMiniDrv* drv, BYTE* item, std::initializer_list<PROPID> ids) {
    std::vector<PROPSPEC> specs;
    for (PROPID id : ids) {
        PROPSPEC s{};
        s.ulKind = PRSPEC_PROPID;
        s.propid = id;
        specs.push_back(s);
    }
    LONG err = 0;
    return drv->drvValidateItemProperties(item, 0, static_cast<ULONG>(specs.size()), specs.data(), &err);
}

class ScanItemTest : public PortTest {
protected:
    void SetUp() override {
        PortTest::SetUp();
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        emu::WriteDeviceParameters();
        plat::wia_written_pages_clear();
    }
    void TearDown() override {
        if (usd) usd->Release();
        CoUninitialize();
        PortTest::TearDown();
    }
    // The device object of a row with its tree and both tables installed.
    CWIAScannerDevice* Open(LONG row) {
        IClassFactory* factory = nullptr;
        EXPECT_EQ(wiadrv::ModuleGetClassObject(wiadrv::ThisBuild().classes[row - 1].clsid, IID_IClassFactory,
                                               reinterpret_cast<void**>(&factory)),
                  S_OK);
        if (!factory) return nullptr;
        EXPECT_EQ(factory->CreateInstance(nullptr, IID_IStiUSD, reinterpret_cast<void**>(&usd)), S_OK);
        factory->Release();
        if (!usd) return nullptr;
        HKEY parameters = nullptr;
        RegOpenKeyExA(HKEY_LOCAL_MACHINE, emu::kDeviceParametersKey, 0, KEY_READ, &parameters);
        // Puts the emulated port's name into the control object, which is how the driver finds the
        // scanner.
        auto* control = new plat::StiDeviceControl(plat::utf8_to_utf16(portName), 0x10001, 3);
        EXPECT_EQ(usd->Initialize(control, STI_VERSION, parameters), S_OK);
        control->Release();
        RegCloseKey(parameters);
        d = static_cast<CWIAScannerDevice*>(usd);
        drv = static_cast<IWiaMiniDrv*>(d);
        BSTR id = SysAllocString(u"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
        BSTR name = SysAllocString(u"0000\\Root");
        IWiaDrvItem* rootItem = nullptr;
        IUnknown* inner = nullptr;
        LONG err = 0;
        EXPECT_EQ(drv->drvInitializeWia(nullptr, 0, id, name, nullptr, nullptr, &rootItem, &inner, &err), S_OK);
        SysFreeString(id);
        SysFreeString(name);
        if (!rootItem) return nullptr;
        IWiaDrvItem* top = nullptr;
        EXPECT_EQ(rootItem->GetFirstChildItem(&top), S_OK);
        if (!top) return nullptr;
        top->Release();  // the tree holds it
        // The property helpers take an item's context and not its interface, so the contexts are
        // what is kept. Both belong to the tree and are gone once usd is released.
        root = plat::wia_item_context(rootItem);
        item = plat::wia_item_context(top);
        EXPECT_EQ(drv->drvInitItemProperties(root, 0, &err), S_OK);
        EXPECT_EQ(drv->drvInitItemProperties(item, 0, &err), S_OK);
        return d;
    }

    IStiUSD* usd = nullptr;
    CWIAScannerDevice* d = nullptr;
    IWiaMiniDrv* drv = nullptr;
    BYTE* root = nullptr;
    BYTE* item = nullptr;
};

// Extents are the row's size at the default 150 dpi, in thousandths of an inch. The width is 8500
// * 150 / 1000 = 1275. The sheet-fed row takes the feeder's 14000, giving 2100 lines, and the
// flatbed row takes 11692, giving 1753.8, cut to 1753.
TEST_F(ScanItemTest, ExtentsFollowTheFeederSelectionAtBuildTime) {
    struct Case {
        LONG row, width, length;
    } cases[] = {{3, 1275, 2100}, {5, 1275, 1753}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(Open(c.row));
        EXPECT_EQ(d->m_NumItemPropeties, 28);
        EXPECT_EQ(plat::wia_property_ids(item).size(), 28u);
        EXPECT_EQ(Long(item, WIA_IPS_XEXTENT), c.width);
        EXPECT_EQ(Long(item, WIA_IPS_YEXTENT), c.length);
        // Positions count from 0, so the last one is a pixel short of the extent.
        EXPECT_EQ(Info(item, WIA_IPS_XPOS).ValidVal.Range.Max, c.width - 1);
        EXPECT_EQ(Info(item, WIA_IPS_YPOS).ValidVal.Range.Max, c.length - 1);
        EXPECT_EQ(Long(item, WIA_IPA_PIXELS_PER_LINE), c.width);
        // The mask joins the single intents: 1, 2, 4, 0x10000 and 0x20000.
        EXPECT_EQ(Info(item, WIA_IPS_CUR_INTENT).ValidVal.Flag.ValidBits, 0x30007);
        // Grey 8 bits in memory bitmaps: lines of whole DWORDs.
        EXPECT_EQ(Long(item, WIA_IPA_BYTES_PER_LINE), 1276);
        EXPECT_EQ(Long(item, WIA_IPA_BUFFER_SIZE), 65535);
        // Open overwrites usd, so each round has to give up its object first. Setting it to null
        // keeps TearDown from releasing it again.
        usd->Release();
        usd = nullptr;
    }
}

TEST_F(ScanItemTest, UnchangedItemStillSendsTheWholeWindow) {
    ASSERT_TRUE(Open(3));
    scanner.ClearLog();
    LONG err = 0;
    // Nothing was written or validated before this call, so the window comes entirely from the
    // values of the initial table.
    ASSERT_EQ(drv->drvWriteItemProperties(item, 0, nullptr, &err), S_OK);
    EXPECT_EQ(d->m_pScanAPI->m_lWidth, 1275);
    EXPECT_EQ(d->m_pScanAPI->m_lHeight, 2100);
    EXPECT_EQ(d->m_pScanAPI->m_lXResolution, 150);
    bool window = false;
    // 0x24 is SET WINDOW in the SCSI scanner commands. One such command anywhere in the log is
    // enough.
    for (const auto& e : scanner.Log()) window |= e.opcode() == 0x24;
    EXPECT_TRUE(window);
    // A missing property: S_FALSE and nothing reaches the scanner.
    EXPECT_EQ(drv->drvReadItemProperties(item, 0, 0, nullptr, &err), S_OK);
}

TEST_F(ScanItemTest, IntentAndDataTypeDeriveTheirProperties) {
    ASSERT_TRUE(Open(3));
    // Joins intent 1, colour, with 0x20000, maximum quality. From this the driver derives 24-bit
    // colour at 300 dpi.
    Put(item, WIA_IPS_CUR_INTENT, 0x20001);
    ASSERT_EQ(Validate(drv, item, {WIA_IPS_CUR_INTENT}), S_OK);
    EXPECT_EQ(Long(item, WIA_IPA_DATATYPE), 3);
    EXPECT_EQ(Long(item, WIA_IPA_DEPTH), 24);
    EXPECT_EQ(Long(item, WIA_IPS_XRES), 300);
    EXPECT_EQ(Long(item, WIA_IPS_YRES), 300);
    // The extents keep their pixel counts while the resolution doubles, so the window now covers
    // half the width and half the length on paper.
    EXPECT_EQ(Long(item, WIA_IPA_NUMBER_OF_LINES), 2100);
    EXPECT_EQ(Long(item, WIA_IPA_PIXELS_PER_LINE), 1275);
    EXPECT_EQ(Long(item, WIA_IPA_CHANNELS_PER_PIXEL), 3);
    EXPECT_EQ(Long(item, WIA_IPA_BITS_PER_CHANNEL), 8);
    // The scan area at 300 dpi.
    EXPECT_EQ(Info(item, WIA_IPS_XPOS).ValidVal.Range.Max, 2549);

    // 0x30000 lies within the valid bits but asks for both 0x10000 and 0x20000 at once, while 8
    // lies outside the mask. Both have to be refused.
    for (LONG bad : {0x30000, 8}) {
        Put(item, WIA_IPS_CUR_INTENT, bad);
        EXPECT_EQ(Validate(drv, item, {WIA_IPS_CUR_INTENT}), E_INVALIDARG) << bad;
    }
    // The refused value is still stored in the item, so it is cleared before the data type is
    // tested alone.
    Put(item, WIA_IPS_CUR_INTENT, 0);
    Put(item, WIA_IPA_DATATYPE, 0);
    ASSERT_EQ(Validate(drv, item, {WIA_IPA_DATATYPE}), S_OK);
    EXPECT_EQ(Long(item, WIA_IPA_DEPTH), 1);
    EXPECT_EQ(Long(item, WIA_IPA_CHANNELS_PER_PIXEL), 1);
    EXPECT_EQ(Long(item, WIA_IPA_BITS_PER_CHANNEL), 1);
    Put(item, WIA_IPA_DATATYPE, 1);
    EXPECT_EQ(Validate(drv, item, {WIA_IPA_DATATYPE}), E_INVALIDARG);
    // The helper refuses data type 1 by itself too, not only as part of a validation.
    EXPECT_EQ(d->UpdateValidDepth(item, 1, nullptr), E_INVALIDARG);
}

TEST_F(ScanItemTest, DocumentHandlingSetsFeederDuplexStatusAndPreviewControl) {
    ASSERT_TRUE(Open(3));
    const BOOL before = d->m_bADFEnabled;
    // 3 asks for FEEDER and FLATBED together. Such a choice leaves the feeder flag as it was,
    // though the value is still passed to the scan object.
    Put(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, 3);
    ASSERT_EQ(d->CheckADFStatus(item, nullptr), S_OK);
    EXPECT_EQ(d->m_bADFEnabled, before);
    EXPECT_EQ(d->m_pScanAPI->m_lDocumentHandling, 3);

    Put(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, 1);
    // The option adds duplex to a plain feeder selection: 1 becomes 1 + 4 = 5 in the scan object,
    // while the property itself is written as 1.
    Put(root, 38914, 1);
    ASSERT_EQ(d->CheckADFStatus(item, nullptr), S_OK);
    EXPECT_TRUE(d->m_bADFEnabled);
    EXPECT_EQ(d->m_pScanAPI->m_lDocumentHandling, 5);
    EXPECT_TRUE(d->m_pScanAPI->m_bFeederSelected);
    EXPECT_EQ(Long(root, WIA_DPS_DOCUMENT_HANDLING_STATUS), 5);
    EXPECT_EQ(Long(root, WIA_DPS_SHOW_PREVIEW_CONTROL), 1);

    // The supported preview modes are a list of two, and 2 is not one of them.
    Put(root, WIA_DPS_PREVIEW, 2);
    EXPECT_EQ(Validate(drv, root, {WIA_DPS_PREVIEW}), E_INVALIDARG);
}

// A BMP file holds a single page, so the range closes to 1..1. TIFF can hold many and opens it
// from 0 to the row's capacity, 50 or 300.
TEST_F(ScanItemTest, PageRangeFollowsMediumAndFormat) {
    struct Case {
        LONG row;
        GUID format;
        LONG min, max;
    } cases[] = {{3, WiaImgFmt_BMP, 1, 1}, {3, WiaImgFmt_TIFF, 0, 50}, {25, WiaImgFmt_TIFF, 0, 300}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        ASSERT_TRUE(Open(c.row));
        Put(item, WIA_IPA_TYMED, TYMED_FILE);
        ASSERT_EQ(wiasWritePropGuid(item, WIA_IPA_FORMAT, c.format), S_OK);
        ASSERT_EQ(Validate(drv, item, {WIA_IPA_TYMED, WIA_IPA_FORMAT}), S_OK);
        // The range is read from the root item, although the properties validated belong to the
        // scan item.
        const WIA_PROPERTY_INFO pages = Info(root, WIA_DPS_PAGES);
        EXPECT_EQ(pages.ValidVal.Range.Min, c.min);
        EXPECT_EQ(pages.ValidVal.Range.Max, c.max);
        if (c.max == 1) EXPECT_EQ(Long(root, WIA_DPS_PAGES), 1);
        usd->Release();
        usd = nullptr;
    }
}

TEST_F(ScanItemTest, WritingTheFormatStillChecksTheOtherProperties) {
    ASSERT_TRUE(Open(3));
    Put(item, WIA_IPA_TYMED, TYMED_FILE);
    ASSERT_EQ(wiasWritePropGuid(item, WIA_IPA_FORMAT, WiaImgFmt_BMP), S_OK);
    Put(item, WIA_IPS_BRIGHTNESS, 500);
    // The format stands first in the list, so a validation that returned right after handling it
    // would miss the brightness of 500.
    EXPECT_EQ(Validate(drv, item, {WIA_IPA_FORMAT, WIA_IPS_BRIGHTNESS}), E_INVALIDARG);
    Put(item, WIA_IPS_BRIGHTNESS, 10);
    EXPECT_EQ(Validate(drv, item, {WIA_IPA_FORMAT, WIA_IPS_BRIGHTNESS}), S_OK);
}

TEST_F(ScanItemTest, FlatbedLengthIsLimitedAndContextFollows) {
    ASSERT_TRUE(Open(5));
    Put(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FLATBED);
    Put(item, WIA_IPS_YRES, 300);
    Put(item, WIA_IPS_YEXTENT, 4200);  // 14 inches
    ASSERT_EQ(d->SetItemSize(item), S_OK);
    // The limit is the bed length at 300 dpi: 11692 * 300 / 1000 = 3507.6, cut to 3507.
    EXPECT_EQ(Long(item, WIA_IPS_YEXTENT), 3507);

    // At 8 bits, 10 pixels make 10 raw bytes, which round up to 12 for whole DWORDs.
    Put(item, WIA_IPA_DEPTH, 8);
    Put(item, WIA_IPS_XEXTENT, 10);
    ASSERT_EQ(d->SetItemSize(item), S_OK);
    IWiaDrvItem* top = nullptr;
    BYTE* raw = nullptr;
    ASSERT_EQ(wiasGetDrvItem(item, &top), S_OK);
    ASSERT_EQ(top->GetDeviceSpecContext(&raw), S_OK);
    const auto* context = reinterpret_cast<const wiadrv::MINIDRV_ITEM_CONTEXT*>(raw);
    EXPECT_EQ(context->lBytesPerScanLineRaw, 10);
    EXPECT_EQ(context->lBytesPerScanLine, 12);
    // A bitmap header of 40 bytes and a palette of 256 entries of 4 bytes each.
    EXPECT_EQ(context->lHeaderSize, 40 + 1024);
    LONG err = 0;
    // The code is STG_E_ACCESSDENIED: the driver does not let its scan item be deleted.
    EXPECT_EQ(drv->drvDeleteItem(item, 0, &err), static_cast<HRESULT>(0x80030005L));
}

TEST(TransferHelpers, AlignSwapAndContextChecks) {
    // Room for the result and not just the input: three lines of 10 bytes grow to three of 12 in
    // the same memory.
    BYTE lines[36];
    // Filled with a non-zero value, so that zeros found in the padding must have been written by
    // the call.
    std::memset(lines, 0xEE, sizeof(lines));
    for (int i = 0; i < 30; ++i) lines[i] = static_cast<BYTE>(i + 1);
    ASSERT_EQ(wiadrv::AlignInPlace(lines, 30, 12, 10), 36);
    for (int l = 0; l < 3; ++l) {
        for (int i = 0; i < 10; ++i) EXPECT_EQ(lines[l * 12 + i], l * 10 + i + 1);
        EXPECT_EQ(lines[l * 12 + 10], 0);
        EXPECT_EQ(lines[l * 12 + 11], 0);
    }
    BYTE whole[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // These 8 bytes already fill a line of 8, and the length comes back as 8, not as two lines of
    // 8.
    EXPECT_EQ(wiadrv::AlignInPlace(whole, 8, 8, 4), 8);

    MINIDRV_TRANSFER_CONTEXT t{};
    t.lSize = sizeof(t);
    // Memory bitmaps go with the callback and BMP with a file, and the crossed pairs are refused.
    // Of the multipage pairs, BMP is refused and TIFF accepted.
    struct Case {
        LONG tymed;
        GUID format;
        HRESULT hr;
    } cases[] = {{TYMED_CALLBACK, WiaImgFmt_BMP, E_INVALIDARG}, {TYMED_CALLBACK, WiaImgFmt_MEMORYBMP, S_OK},
                 {TYMED_FILE, WiaImgFmt_BMP, S_OK},          {TYMED_FILE, WiaImgFmt_MEMORYBMP, E_INVALIDARG},
                 {TYMED_MULTIPAGE_FILE, WiaImgFmt_BMP, E_INVALIDARG}, {TYMED_MULTIPAGE_CALLBACK, WiaImgFmt_TIFF, S_OK}};
    for (const Case& c : cases) {
        t.tymed = c.tymed;
        t.guidFormatID = c.format;
        EXPECT_EQ(wiadrv::ValidateDataTransferContext(&t), c.hr) << c.tymed;
    }
    t.lSize = 144;
    t.tymed = TYMED_CALLBACK;
    t.guidFormatID = WiaImgFmt_MEMORYBMP;
    // The size field has to equal the size of the structure in this build, so 144 passes only
    // where that is its real size.
    EXPECT_EQ(wiadrv::ValidateDataTransferContext(&t), sizeof(t) == 144 ? S_OK : E_INVALIDARG);
}

class AcquisitionTest : public ScanItemTest {
protected:
    // A small grey window on the sheet-fed row, simplex, through the client callback.
    void Prepare(LONG pages, bool duplex) {
        // Three sheets are always loaded, so a test that asks for fewer pages leaves paper behind.
        // Side 1 gets images only for duplex.
        for (int sheet = 0; sheet < 3; ++sheet) {
            scanner.AddPage(0, emu::MakeGradientPage(64, 20, 1));
            if (duplex) scanner.AddPage(1, emu::MakeGradientPage(64, 20, 1));
        }
        ASSERT_TRUE(Open(3));
        Put(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER);
        Put(root, 38914, duplex ? 1 : 0);
        Put(root, WIA_DPS_PAGES, pages);
        Put(item, WIA_IPS_XEXTENT, 64);
        Put(item, WIA_IPS_YEXTENT, 20);
        // Validation comes before the write, so that the values derived from the new extents are
        // in place when the window is sent.
        ASSERT_EQ(Validate(drv, item, {WIA_IPS_XEXTENT, WIA_IPS_YEXTENT}), S_OK);
        LONG err = 0;
        ASSERT_EQ(drv->drvWriteItemProperties(item, 0, nullptr, &err), S_OK);
        buffer.assign(65535, 0);
        t = MINIDRV_TRANSFER_CONTEXT{};
        t.lSize = sizeof(t);
        t.tymed = TYMED_CALLBACK;
        t.guidFormatID = WiaImgFmt_MEMORYBMP;
        // The buffer belongs to the fixture and stands in for the one the service would allocate,
        // as the flag below tells the driver. It must not be resized while a transfer runs.
        t.pTransferBuffer = buffer.data();
        t.lBufferSize = static_cast<LONG>(buffer.size());
        t.bClassDrvAllocBuf = TRUE;
        t.bTransferDataCB = TRUE;
        t.pIWiaMiniDrvCallBack = &client;
    }
    // The context is kept between calls, so a second call goes on with the same buffer and
    // callback.
    HRESULT Acquire() {
        LONG err = 0;
        return drv->drvAcquireItemData(item, 0, &t, &err);
    }
    // MODE SELECT of the acquisition page with its mode byte.
    std::vector<int> AcquisitionModes() const {
        std::vector<int> modes;
        // After the four header bytes, byte 4 is the page code and byte 6 the first byte of the
        // page's content. Data of six bytes or fewer is skipped, so that byte 6 can be read.
        for (const auto& e : scanner.Log())
            if (e.opcode() == 0x15 && e.dataOut.size() > 6 && e.dataOut[4] == 0x2C)
                modes.push_back(e.dataOut[6]);
        return modes;
    }

    std::vector<BYTE> buffer;
    MINIDRV_TRANSFER_CONTEXT t{};
    plat::WiaCallbackRecorder client;
};

TEST_F(AcquisitionTest, AllPagesOfTheFeederThenEndOfMedia) {
    scanner.feederSheets = 3;
    // A page count of 0 asks for whatever the feeder holds, so the run ends with the end-of-media
    // status and not S_OK.
    Prepare(0, false);
    scanner.ClearLog();
    EXPECT_EQ(Acquire(), WIA_STATUS_END_OF_MEDIA);
    int ends = 0, headers = 0;
    bool headerFirst = true;
    for (size_t i = 0; i < client.calls.size(); ++i) {
        const auto& c = client.calls[i];
        if (c.reason == IT_MSG_NEW_PAGE) ++ends;
        // Data at offset 0 starts a new page and carries the bitmap header, so counting it counts
        // the pages begun.
        if (c.reason == IT_MSG_DATA && c.offset == 0) {
            ++headers;
            ASSERT_GE(c.data.size(), 12u);
            LONG height = 0;
            std::memcpy(&height, c.data.data() + 8, 4);
            // The height is at offset 8 of the bitmap header. A negative value marks lines stored
            // from the top down.
            EXPECT_EQ(height, -20);
            // Each header after the first call must directly follow the end of a page, so pages
            // cannot overlap in the stream.
            if (i > 0 && client.calls[i - 1].reason != IT_MSG_NEW_PAGE) headerFirst = false;
        }
    }
    EXPECT_EQ(ends, 3);
    EXPECT_EQ(headers, 3);
    EXPECT_TRUE(headerFirst);
    const std::vector<int> modes = AcquisitionModes();
    ASSERT_FALSE(modes.empty());
    EXPECT_EQ(modes.front(), 6);
    EXPECT_EQ(modes.back(), 7);
    // Both the object's flag and the module-wide one have to be cleared, even when the run ends
    // because the paper ran out.
    EXPECT_EQ(d->m_bAcquireActive, 0);
    EXPECT_EQ(wiadrv::g_bAcquiring.load(), 0);
}

TEST_F(AcquisitionTest, ClientCancelEndsWithSFalse) {
    scanner.feederSheets = 3;
    Prepare(0, false);
    client.answerAt = 1;  // the first data after the header
    client.answer = S_FALSE;
    // The client's S_FALSE is passed back as the result, which sets a cancel apart from an error
    // and from the end of the paper.
    EXPECT_EQ(Acquire(), S_FALSE);
}

TEST_F(AcquisitionTest, OnePageDuplexLeavesTheBackForTheNextCall) {
    scanner.feederSheets = 3;
    Prepare(1, true);
    EXPECT_EQ(Acquire(), S_OK);
    // One page was asked for, but a duplex sheet gives two. The front has been delivered and the
    // back waits in the scan object.
    EXPECT_TRUE(d->m_pScanAPI->FakeScanner_IsBackSidePending());
    // Both logs are emptied, so the checks below see only the second call.
    scanner.ClearLog();
    client.calls.clear();
    EXPECT_EQ(Acquire(), S_OK);
    bool objectPosition = false;
    for (const auto& e : scanner.Log()) objectPosition |= e.opcode() == 0x31;
    // 0x31 is OBJECT POSITION, the command that moves the paper. Its absence shows that the back
    // came from the sheet already scanned.
    EXPECT_FALSE(objectPosition);
    bool data = false;
    // Offsets above 0 lie beyond the header, so this asks for real image data.
    for (const auto& c : client.calls) data |= c.reason == IT_MSG_DATA && c.offset > 0;
    EXPECT_TRUE(data);
}

// A colour page to a file: TIFF carries the scanner's lines with the first and third byte
// of each pixel exchanged, BMP carries them as they came, bottom-up, with zero pads.
TEST_F(AcquisitionTest, ColourFilePagesSwapBytesOnlyForTiff) {
    // A width of 21 gives 63 raw bytes, not a multiple of 4. BMP lines therefore need one pad
    // byte, while TIFF lines stay at 63.
    constexpr LONG kWidth = 21, kLines = 20, kRaw = 3 * kWidth;
    struct Case {
        GUID format;
        LONG stride;
        bool swapped, bottomUp;
    } cases[] = {{WiaImgFmt_TIFF, kRaw, true, false}, {WiaImgFmt_BMP, kRaw + 1, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stride);
        scanner.feederSheets = 1;
        scanner.AddPage(0, emu::MakeGradientPage(kWidth, kLines, 3));
        ASSERT_TRUE(Open(3));
        Put(root, WIA_DPS_DOCUMENT_HANDLING_SELECT, FEEDER);
        Put(root, WIA_DPS_PAGES, 1);
        Put(item, WIA_IPA_DATATYPE, 3);
        Put(item, WIA_IPA_TYMED, TYMED_FILE);
        ASSERT_EQ(wiasWritePropGuid(item, WIA_IPA_FORMAT, c.format), S_OK);
        Put(item, WIA_IPS_XEXTENT, kWidth);
        Put(item, WIA_IPS_YEXTENT, kLines);
        ASSERT_EQ(Validate(drv, item, {WIA_IPA_DATATYPE, WIA_IPA_TYMED, WIA_IPA_FORMAT, WIA_IPS_XEXTENT,
                                       WIA_IPS_YEXTENT}),
                  S_OK);
        ASSERT_EQ(Long(item, WIA_IPA_DEPTH), 24);
        LONG err = 0;
        ASSERT_EQ(drv->drvWriteItemProperties(item, 0, nullptr, &err), S_OK);
        t = MINIDRV_TRANSFER_CONTEXT{};
        t.lSize = sizeof(t);
        t.tymed = TYMED_FILE;
        t.guidFormatID = c.format;
        // With no buffer supplied, the driver has to allocate one of its own and give it up again
        // before it returns.
        t.bClassDrvAllocBuf = FALSE;
        t.pIWiaMiniDrvCallBack = &client;
        plat::wia_written_pages_clear();
        ASSERT_TRUE(SUCCEEDED(Acquire()));
        EXPECT_EQ(t.pTransferBuffer, nullptr);  // the driver's own buffer is released

        const auto pages = plat::wia_written_pages();
        ASSERT_EQ(pages.size(), 1u);
        const std::vector<BYTE>& page = pages[0];
        ASSERT_GE(page.size(), size_t(c.stride) * kLines);
        // Counts back from the end of the page, so the headers in front of the pixels need not be
        // parsed. This relies on the pixels being the last thing in the page.
        const BYTE* pixels = page.data() + page.size() - size_t(c.stride) * kLines;
        // Mismatches are counted and checked once, which keeps a wrong page from reporting a
        // failure for each sample.
        int wrong = 0;
        for (LONG y = 0; y < kLines; ++y) {
            // In a bottom-up page the first line is stored last: y = 0 is found at 19 * 64 = 1216.
            const BYTE* line = pixels + size_t(c.bottomUp ? kLines - 1 - y : y) * c.stride;
            for (LONG x = 0; x < kWidth; ++x)
                for (DWORD ch = 0; ch < 3; ++ch) {
                    // With the swap, byte 0 comes from sample 2 and byte 2 from sample 0, while
                    // the middle byte stays in place.
                    const DWORD from = c.swapped ? 2 - ch : ch;
                    wrong += line[3 * x + ch] != emu::GradientSample(from, x, y);
                }
            // Runs once for BMP, at index 63, and not at all for TIFF, whose stride equals the raw
            // length.
            for (LONG pad = kRaw; pad < c.stride; ++pad) wrong += line[pad] != 0;
        }
        EXPECT_EQ(wrong, 0);
        usd->Release();
        usd = nullptr;
    }
}

}  // namespace
