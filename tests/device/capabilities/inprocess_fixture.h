// The capability engine run in-process, so that a test can set ComplianceFlags, change the
// working scanner record and read the codes CAP_CapsOperation leaves.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "DeviceDescription.h"
#include "VQ415T.h"
#include "capabilities/Capability.h"
#include "capabilities/ScannerRecord.h"
#include "capabilities/TwainContainers.h"
#include "test_root.h"
#include "twain_test_support.h"

namespace captest {

class InProcessTest : public testsupport::RootedTest {
protected:
    void SetUp() override {
        RootedTest::SetUp();
        CAP_GetScannerTablePtr(29, nullptr);
        vq::SetComplianceFlags(0);
        app_.ProtocolMajor = 2;
        app_.ProtocolMinor = 1;
    }

    // The working record, for the variants a test needs.
    SCANNER_TABLE& Record() { return *g_pScannerTable; }

    // One triplet through the dispatcher.
    TW_UINT16 Run(TW_UINT16 msg, Request& request, TW_UINT16* condition) {
        TWAIN_TRIPLET triplet{&app_, 1, 1, msg, &request.cap};
        *condition = 0xBEEF;
        return CAP_DispatchCapability(&triplet, condition);
    }
    // One message on an object the test built, or through CAP_CapsOperation (object null):
    // the return code, with the condition code the object left.
    TW_UINT16 Operate(TW_UINT16 msg, Request& request, TW_UINT16* condition, CCapability* object = nullptr) {
        g_ReturnCode = TWRC_SUCCESS;
        g_ConditionCode = TWCC_SUCCESS;
        if (object) {
            object->SetProtocol(app_.ProtocolMajor, app_.ProtocolMinor);
            object->CapsOperation(msg, &request.cap);
        } else {
            CAP_CapsOperation(msg, &request.cap);
        }
        *condition = g_ConditionCode;
        return g_ReturnCode;
    }

    // A GET-family message that must succeed; its answer.
    Answer Get(TW_UINT16 msg, TW_UINT16 id, CCapability* object = nullptr) {
        Request r(id);
        TW_UINT16 cc = 0;
        const TW_UINT16 rc = object ? Operate(msg, r, &cc, object) : Run(msg, r, &cc);
        EXPECT_EQ(rc, TWRC_SUCCESS) << "capability 0x" << std::hex << id << " condition " << std::dec << cc;
        return TakeAnswer(r.cap);
    }
    DWORD Current(TW_UINT16 id, CCapability* object = nullptr) { return Get(MSG_GETCURRENT, id, object).OneValueItem(); }
    float CurrentFix(TW_UINT16 id) { return vq::Fix32ToFloat(Current(id)); }

    TW_UINT16 SetOne(TW_UINT16 id, TW_UINT16 type, DWORD item, TW_UINT16* condition, CCapability* object = nullptr) {
        Request r(id);
        r.OneValue(type, item);
        return object ? Operate(MSG_SET, r, condition, object) : Run(MSG_SET, r, condition);
    }
    TW_UINT16 SetFix(TW_UINT16 id, float value, TW_UINT16* condition) {
        return SetOne(id, TWTY_FIX32, vq::FloatToFix32(value), condition);
    }
    // A message that must fail with these codes.
    void ExpectRefused(TW_UINT16 msg, TW_UINT16 id, TW_UINT16 rc, TW_UINT16 cc, CCapability* object = nullptr) {
        Request r(id);
        TW_UINT16 condition = 0;
        EXPECT_EQ(object ? Operate(msg, r, &condition, object) : Run(msg, r, &condition), rc)
            << "capability 0x" << std::hex << id << " message " << msg;
        EXPECT_EQ(condition, cc) << "capability 0x" << std::hex << id << " message " << msg;
    }
    void SetUnits(WORD unit) {
        TW_UINT16 cc;
        ASSERT_EQ(SetOne(ICAP_UNITS, TWTY_UINT16, unit, &cc), TWRC_SUCCESS);
    }

    TW_IDENTITY app_{};
};

// A RANGE or ENUMERATION of TW_FIX32 items as an application builds it.
inline Request& Fix32Range(Request& r, float min, float max, float step, float deflt, float current) {
    return r.Range(TWTY_FIX32, vq::FloatToFix32(min), vq::FloatToFix32(max), vq::FloatToFix32(step),
                   vq::FloatToFix32(deflt), vq::FloatToFix32(current));
}

inline Request& Fix32Enumeration(Request& r, const std::vector<float>& items, DWORD current, DWORD deflt) {
    r.Clear();
    std::vector<BYTE> b;
    Put16(b, TWTY_FIX32);
    Put32(b, static_cast<DWORD>(items.size()));
    Put32(b, current);
    Put32(b, deflt);
    for (float v : items) Put32(b, vq::FloatToFix32(v));
    b.push_back(0);
    r.cap.ConType = TWON_ENUMERATION;
    r.cap.hContainer = Block(b);
    return r;
}

inline Request& Array16(Request& r, const std::vector<WORD>& items, TW_UINT16 type = TWTY_UINT16) {
    r.Clear();
    std::vector<BYTE> b;
    Put16(b, type);
    Put32(b, static_cast<DWORD>(items.size()));
    for (WORD v : items) Put16(b, v);
    b.push_back(0);
    r.cap.ConType = TWON_ARRAY;
    r.cap.hContainer = Block(b);
    return r;
}

inline Request& ArrayFix32(Request& r, const std::vector<float>& items) {
    r.Clear();
    std::vector<BYTE> b;
    Put16(b, TWTY_FIX32);
    Put32(b, static_cast<DWORD>(items.size()));
    for (float v : items) Put32(b, vq::FloatToFix32(v));
    b.push_back(0);
    r.cap.ConType = TWON_ARRAY;
    r.cap.hContainer = Block(b);
    return r;
}

// The items of an answer's RANGE (five u32) and of a TW_FIX32 ENUMERATION.
inline std::vector<float> RangeFix(const Answer& a) {
    std::vector<float> v;
    for (int i = 0; i < 5; ++i) v.push_back(vq::Fix32ToFloat(a.U32(2 + 4 * i)));
    return v;
}
inline std::vector<float> EnumFix(const Answer& a) {
    std::vector<float> v;
    for (DWORD i = 0; i < a.Count(); ++i) v.push_back(vq::Fix32ToFloat(a.U32(14 + 4 * i)));
    return v;
}
inline std::vector<WORD> ArrayItems16(const Answer& a) {
    std::vector<WORD> v;
    for (DWORD i = 0; i < a.Count(); ++i) v.push_back(a.U16(6 + 2 * i));
    return v;
}

}  // namespace captest
