// The built device library, loaded as the driver loads it, and its capability exports.
#pragma once

#include <gtest/gtest.h>

#include "test_root.h"
#include "twain/twain.h"
#include "twain_test_support.h"
#include "win32/module.h"

namespace captest {

// Loads VQ415T.dll for each test, finds its exports by name and sends capability triplets through
// the dispatch export. SetUp has to finish first, because the helpers call through the pointers it
// fills; it also selects the scanner record and gives app_, the default origin of a request, its
// protocol version. Run sends one message, and the other request helpers build on it with a
// Request of their own. The pointers are good until TearDown frees the module.
class CapabilityLibraryTest : public testsupport::RootedTest {
protected:
    typedef TW_UINT16(WINAPI* DispatchFn)(pTWAIN_TRIPLET, TW_UINT16*);
    typedef void*(WINAPI* SelectRecordFn)(WORD, LPVOID);
    typedef void(WINAPI* ValueFn)(DWORD, LPVOID);
    typedef void(WINAPI* ResultFn)(DWORD, LPDWORD);
    typedef DWORD(WINAPI* EscapeFn)(DWORD, DWORD, LPVOID);
    typedef DWORD(WINAPI* CheckItemFn)(DWORD, LPVOID, LONG*);

    void SetUp() override {
        RootedTest::SetUp();
        module_ = LoadLibraryA("VQ415T.dll");
        ASSERT_NE(module_, nullptr);
        dispatch_ = Entry<DispatchFn>("CAP_DispatchCapability");
        setUpdatingData_ = Entry<ValueFn>("CAP_SetUpdatingData");
        getSettingData_ = Entry<ValueFn>("CAP_GetSettingData");
        getLimitationMode_ = Entry<ResultFn>("CAP_GetLimitationMode");
        checkSetCaps_ = Entry<ResultFn>("CAP_CheckSetCaps");
        escape_ = Entry<EscapeFn>("CAP_Escape");
        checkItemExist_ = Entry<CheckItemFn>("CAP_CheckItemExist");
        ASSERT_TRUE(dispatch_ && setUpdatingData_ && getSettingData_ && getLimitationMode_ && checkSetCaps_ &&
                    escape_ && checkItemExist_);
        // The driver selects the model's scanner record before it negotiates.
        auto select = Entry<SelectRecordFn>("CAP_GetScannerTablePtr");
        ASSERT_NE(select, nullptr);
        select(29, nullptr);
        app_.ProtocolMajor = 2;
        app_.ProtocolMinor = 1;
    }
    void TearDown() override {
        // A fatal failure in SetUp skips the test body but not TearDown, so module_ can still be
        // null here.
        if (module_) FreeLibrary(module_);
        RootedTest::TearDown();
    }

    // Fn has to match the export's real signature, since the cast checks nothing. A name the
    // library lacks gives null, which the assertions in SetUp catch.
    template <class Fn>
    Fn Entry(const char* name) {
        return plat::proc_cast<Fn>(GetProcAddress(module_, name));
    }

    // One triplet as the driver hands it on; answers the return code, fills the condition.
    TW_UINT16 Run(TW_UINT16 msg, Request& request, TW_UINT16* condition, pTW_IDENTITY origin) {
        // The triplet points at the request's own capability, so a container the library changes
        // is seen by the caller. The condition is preset to a marker, and a 0xBEEF left afterwards
        // means that none was written.
        TWAIN_TRIPLET triplet{origin, 1, 1, msg, &request.cap};
        *condition = 0xBEEF;
        return dispatch_(&triplet, condition);
    }
    TW_UINT16 Run(TW_UINT16 msg, Request& request, TW_UINT16* condition) {
        return Run(msg, request, condition, &app_);
    }
    // A GET-family message that must succeed; its answer.
    Answer Get(TW_UINT16 msg, TW_UINT16 id) {
        Request r(id);
        TW_UINT16 cc = 0;
        EXPECT_EQ(Run(msg, r, &cc), TWRC_SUCCESS) << "capability 0x" << std::hex << id;
        // Run has replaced the 0 above with its marker, so this holds when the library itself
        // wrote success.
        EXPECT_EQ(cc, TWCC_SUCCESS);
        return TakeAnswer(r.cap);
    }
    WORD Current16(TW_UINT16 id) { return static_cast<WORD>(Get(MSG_GETCURRENT, id).OneValueItem()); }
    TW_UINT16 SetOneValue(TW_UINT16 id, TW_UINT16 type, DWORD item, TW_UINT16* condition) {
        // The request is local: a caller that needs the container as the library left it has to
        // use Run with its own Request.
        Request r(id);
        r.OneValue(type, item);
        return Run(MSG_SET, r, condition);
    }

    HMODULE module_ = nullptr;
    DispatchFn dispatch_ = nullptr;
    ValueFn setUpdatingData_ = nullptr;
    ValueFn getSettingData_ = nullptr;
    ResultFn getLimitationMode_ = nullptr;
    ResultFn checkSetCaps_ = nullptr;
    EscapeFn escape_ = nullptr;
    CheckItemFn checkItemExist_ = nullptr;
    TW_IDENTITY app_{};
};

}  // namespace captest
