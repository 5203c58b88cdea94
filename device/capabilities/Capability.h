// The capability engine's base class and the behaviour that every capability of a
// container kind shares. One global object of a class derived from CCapability stands for
// each TWAIN capability the library knows; the dispatcher runs each message on it.
#pragma once

#include "capabilities/ModelValues.h"
#include "capabilities/TwainContainers.h"
#include "twain/twain.h"
#include "win32/types.h"

namespace vq {

// m_wConKind: the container kind a capability answers MSG_GET with.
constexpr TW_UINT16 kKindArray = 0;
constexpr TW_UINT16 kKindEnumeration = 1;
constexpr TW_UINT16 kKindRange = 2;
constexpr TW_UINT16 kKindOneValue = 3;

// MSG_QUERYSUPPORT answers.
constexpr TW_INT32 kSupportAll = TWQC_GET | TWQC_SET | TWQC_GETDEFAULT | TWQC_GETCURRENT | TWQC_RESET;
constexpr TW_INT32 kSupportReadOnly = TWQC_GET | TWQC_GETDEFAULT | TWQC_GETCURRENT;
constexpr TW_INT32 kSupportWriteOnly = TWQC_SET;

// ComplianceFlags 0x01: the driver itself sets values, past the feeder, duplex and size
// checks an application meets.
bool DriverSettingMode();

}  // namespace vq

// The headers are TWAIN records (packed to 2 bytes); the class itself crosses no boundary.
class CCapability {
public:
    explicit CCapability(TW_UINT16 conKind);

    // Runs one TWAIN message; sets g_ReturnCode and g_ConditionCode.
    virtual void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) = 0;
    // Back to the defaults; with a container, answers the restored value.
    virtual void Reset(pTW_CAPABILITY cap);
    // Takes a SET container; a TWAIN return code (0, 1 or 2).
    virtual TW_UINT16 SetContainer(pTW_CAPABILITY cap);
    // The value operations of the driver; the value has the class's value type.
    virtual void GetSettingData(void* value);
    virtual void SetUpdatingData(void* value);
    virtual void InitCapability(void* value);
    virtual DWORD CheckSetCaps();
    virtual DWORD CheckItemExist(void* value, LONG* isCurrent);
    virtual DWORD GetLimitationMode();
    // kind and out as CAP_Escape passes them.
    virtual DWORD Escape(DWORD kind, void* out);

    void SetProtocol(TW_UINT16 major, TW_UINT16 minor) {
        m_wProtocolMajor = major;
        m_wProtocolMinor = minor;
    }
    TW_UINT16 ProtocolMajor() const { return m_wProtocolMajor; }
    TW_UINT16 ProtocolMinor() const { return m_wProtocolMinor; }
    TW_UINT16 ConKind() const { return m_wConKind; }

protected:
    ~CCapability() = default;

    // The two steps of MSG_SET: the item-type check, then SetContainer.
    void SetOperation(pTW_CAPABILITY cap, TW_UINT16 itemType);
    static void AnswerQuerySupport(pTW_CAPABILITY cap, TW_INT32 support);
    static void Fail(TW_UINT16 condition);

    TW_UINT16 m_wConKind;
    TW_ARRAY m_CurArray;
    TW_ARRAY m_DefArray;
    TW_ENUMERATION m_CurEnum;
    TW_ENUMERATION m_DefEnum;
    TW_RANGE m_CurRange;
    TW_RANGE m_DefRange;
    TW_ONEVALUE m_CurValue;
    TW_ONEVALUE m_DefValue;
    TW_UINT16 m_wProtocolMajor;
    TW_UINT16 m_wProtocolMinor;
};

namespace vq {

// Value width of the one-value classes: 32 bits for the 32-bit item types, else 16.
bool IsWideItemType(TW_UINT16 itemType);

// One value of an integer or Boolean type. The 16- or 32-bit value travels in a buffer of
// that width through the value operations.
class COneValueCapability : public CCapability {
public:
    COneValueCapability(TW_UINT16 itemType, const DWORD* initial, const DWORD* deflt = nullptr,
                        DWORD upperBound = 0, TW_INT32 support = kSupportAll);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

    DWORD Current() const { return m_dwCurrent; }

protected:
    DWORD ReadValue(const void* value) const;
    void WriteValue(void* value, DWORD v) const;
    void SetCurrent(DWORD v);

    DWORD m_dwCurrent = 0;
    DWORD m_dwDefault = 0;
    DWORD m_dwUpperBound;
    TW_INT32 m_lSupport;
};

// A one value whose model default record the build may lack: without it every message
// fails with condition code 13.
class CModelOneValueCapability : public COneValueCapability {
public:
    CModelOneValueCapability(TW_UINT16 itemType, const DWORD* initial, const DWORD* deflt = nullptr,
                             DWORD upperBound = 0);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    bool HasModelDefault() const { return m_pDefaultRecord != nullptr; }

protected:
    const DWORD* m_pDefaultRecord;
};

// One value of TW_FIX32 items, kept as a double.
class COneValueFix32Capability : public CCapability {
public:
    COneValueFix32Capability(const double* initial, const double* deflt = nullptr,
                             TW_INT32 support = kSupportAll);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

protected:
    double m_dCurrent = 0;
    double m_dDefault = 0;
    TW_INT32 m_lSupport;
};

// One value of a string type; the value operations take a zero-ended string.
class COneValueStringCapability : public CCapability {
public:
    COneValueStringCapability(TW_UINT16 itemType, const char* initial);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

protected:
    char m_szCurrent[256] = {};
    char m_szDefault[256] = {};
};

// One value whose SET values are checked against a TW_UINT16 item list kept under
// m_CurEnum and m_DefEnum.
class COneValueListCapability : public CCapability {
public:
    COneValueListCapability(TW_UINT16 itemType, const DWORD* initial, const MODEL_ITEMLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

protected:
    WORD m_wCurrent = 0;
    WORD m_wDefault = 0;
    WordItemList m_List = {};
    const MODEL_ITEMLIST* m_pModelList;
};

// A Boolean one value that also keeps a list of Boolean values and answers MSG_GET in two
// forms: a ONEVALUE to applications below TWAIN 2, an ENUMERATION of the list from 2 on.
class CTwoFormBoolCapability : public CCapability {
public:
    CTwoFormBoolCapability(const DWORD* initial, const MODEL_ITEMLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

    WORD Current() const { return m_wCurrent; }

protected:
    // MSG_GET in the form the application's protocol asks for.
    void AnswerGet(pTW_CAPABILITY cap);
    // Any nonzero value stands on TRUE, so that the enumeration never shows FALSE for a
    // value that counts as on.
    void MoveIndexTo(TW_ENUMERATION& header, WORD value);

    WORD m_wCurrent = 0;
    WordItemList m_List = {};
};

// A read-only two-form Boolean: SET and RESET fail with condition code 14, MSG_QUERYSUPPORT
// answers 13; MSG_GETDEFAULT answers the current value or the default one.
class CReadOnlyTwoFormBoolCapability : public CTwoFormBoolCapability {
public:
    CReadOnlyTwoFormBoolCapability(const DWORD* initial, bool defaultIsCurrent);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;

private:
    bool m_bDefaultIsCurrent;
};

// Enumeration of 16-bit items (TW_UINT16, TW_INT16 or TW_BOOL).
class CEnumCapability : public CCapability {
public:
    CEnumCapability(TW_UINT16 itemType, const MODEL_ITEMLIST* list, const WORD* initial,
                    TW_INT32 support = kSupportAll, WORD capacity = kDefaultListCapacity);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

    WORD CurrentItem() const { return ItemAt(m_CurEnum.CurrentIndex); }
    WORD DefaultItem() const { return ItemAt(m_CurEnum.DefaultIndex); }
    const WordItemList& List() const { return m_List; }
    DWORD Count() const { return m_CurEnum.NumItems; }
    bool HasModelList() const { return m_pModelList != nullptr; }

protected:
    WORD ItemAt(DWORD index) const { return index < kMaxListItems ? m_List.wItems[index] : 0; }
    // Copies the model list (count and items) into the object's list.
    void ReloadList(const MODEL_ITEMLIST* list);
    void SetList(const WORD* items, WORD count);
    // The Reset answer: an ENUMERATION, or a ONEVALUE of the current item with
    // ComplianceFlags 0x20.
    void AnswerReset(pTW_CAPABILITY cap);
    // The shared enumeration Reset, without its answer.
    void RestoreDefaults();

    WordItemList m_List = {};
    const MODEL_ITEMLIST* m_pModelList;
    WORD m_wCapacity;
    TW_INT32 m_lSupport;
};

// Enumeration of 34-byte strings.
class CStringEnumCapability : public CCapability {
public:
    CStringEnumCapability(TW_UINT16 itemType, const MODEL_STRINGLIST* list, WORD initialIndex);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

protected:
    const char* ItemAt(DWORD index) const { return index < kMaxListItems ? m_szItems[index] : ""; }
    StringItem m_szItems[kMaxListItems] = {};
    const MODEL_STRINGLIST* m_pModelList;
};

// Enumeration of TW_FIX32 items kept as doubles (at most 12).
class CFix32EnumCapability : public CCapability {
public:
    explicit CFix32EnumCapability(const MODEL_RESLIST* list);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

protected:
    double ItemAt(DWORD index) const { return index < kMaxFix32EnumItems ? m_dItems[index] : 0.0; }
    void ReloadList();

    double m_dItems[kMaxFix32EnumItems] = {};
    MODEL_RESLIST* m_pModelList;
};

// Range of five doubles: TW_FIX32 items, or integer items answered as such.
class CRangeCapability : public CCapability {
public:
    CRangeCapability(TW_UINT16 itemType, const MODEL_RANGE* range);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
    void GetSettingData(void* value) override;
    void SetUpdatingData(void* value) override;
    void InitCapability(void* value) override;

    const RangeBlock& Range() const { return m_Range; }

protected:
    bool IsFix32() const { return m_CurRange.ItemType == TWTY_FIX32; }
    TW_UINT32 ItemOf(double value) const;
    TW_UINT16 AnswerValue(pTW_CAPABILITY cap, double value);

    RangeBlock m_Range = {};
    const MODEL_RANGE* m_pModelRange;
};

// Array of 16-bit items (capability ids and the like).
class CArrayCapability : public CCapability {
public:
    CArrayCapability(TW_UINT16 itemType, const MODEL_IDLIST* list, TW_INT32 support = kSupportAll);
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    void Reset(pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;

protected:
    TW_UINT16 AnswerArray(pTW_CAPABILITY cap);

    WORD m_wItems[kModelIdRoom] = {};
    const MODEL_IDLIST* m_pModelList;
    TW_INT32 m_lSupport;
};

}  // namespace vq
