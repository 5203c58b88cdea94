/*
 * Implements the capabilities that report on or control the device and its driver. Messages enter
 * through CapsOperation, where several classes first test a model record, an escape switch or the
 * working scanner record and fail with a condition code; what passes goes to the base class.
 * Driver values arrive by another path, SetUpdatingData and InitCapability, which those refusals
 * do not touch. The compliance level also affects other objects: whenever it changes, its flags
 * must be set again, and the enumerated choices consult such a flag when a reset builds their
 * answer.
 */
#include "capabilities/DeviceCapabilities.h"

#include <cstring>

#include "DeviceDescription.h"
#include "EscapeSwitches.h"
#include "capabilities/ScannerRecord.h"

namespace vq {
namespace {

constexpr DWORD kPanelControlFunction = 0x8000003D;
constexpr DWORD kPollingErrorMax = 2;

// The serial number and the other driver strings: at most 255 characters and the NUL,
// read no further than the caller's terminator.
void CopyDriverString(char* destination, const void* source) {
    // The destination must have room for 256 bytes. Clearing all of them supplies the terminator,
    // which the copy below does not write, and removes the tail of a longer earlier string.
    std::memset(destination, 0, 256);
    const char* text = static_cast<const char*>(source);
    // A 300-character source gives 255 copied bytes and leaves the last byte zero. The source must
    // not be null; SetUpdatingData checks that before it calls.
    std::memcpy(destination, text, ::strnlen(text, 255));
}

}  // namespace

// Asks the working record anew on each call, so the answer follows whichever scanner is selected.
bool RecordOffers(DWORD code) { return IsScannerFunctionSupported(&WorkingRecord(), code) != 0; }

// ---- CAP_EXT_TWCPLLEVEL ----

CCapExtTwainComplienceLevel::CCapExtTwainComplienceLevel()
    : CModelOneValueCapability(TWTY_UINT32, &model::kComplianceLevel) {}

// A null container is allowed and means that the state is reset without an answer being built.
void CCapExtTwainComplienceLevel::Reset(pTW_CAPABILITY cap) {
    SetCurrent(m_dwDefault);
    SetComplianceFlags(m_dwCurrent);
    if (cap) BuildOneValue(cap, TWTY_UINT32, m_dwCurrent);
}

TW_UINT16 CCapExtTwainComplienceLevel::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    const TW_UINT16 result = ReadOneValueChecked(cap, m_CurValue, 0);
    if (result != TWRC_SUCCESS) return result;
    SetCurrent(m_CurValue.Item);
    // The flags are derived from m_dwCurrent, so this has to follow SetCurrent; the other way
    // round they would describe the previous level.
    SetComplianceFlags(m_dwCurrent);
    return TWRC_SUCCESS;
}

void CCapExtTwainComplienceLevel::SetUpdatingData(void* value) {
    if (!value) return;
    COneValueCapability::SetUpdatingData(value);
    // A level that comes from the driver must refresh the flags as one set by the application
    // does, or resets would go on answering in the old form.
    SetComplianceFlags(m_dwCurrent);
}

void CCapExtTwainComplienceLevel::InitCapability(void* value) {
    if (!value) return;
    COneValueCapability::InitCapability(value);
    SetComplianceFlags(m_dwCurrent);
}

// ---- CAP_EXT_OUTERRORMSG2 ----

CCapExtOutErrorMsg2::CCapExtOutErrorMsg2() : CFlaggedOneValueCapability(TWTY_UINT16, &model::kDriverGiven, nullptr) {}

// ---- write-only Booleans ----

CWriteOnlyBoolCapability::CWriteOnlyBoolCapability(const DWORD* record)
    : CModelOneValueCapability(TWTY_BOOL, record) {
    m_lSupport = kSupportWriteOnly;
}

// Only the three reading messages are refused here, and only with a model default present.
// Setting, resetting and support queries go to the base class.
void CWriteOnlyBoolCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (HasModelDefault() && (msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT)) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

void CWriteOnlyBoolCapability::Reset(pTW_CAPABILITY cap) {
    // Without a default record the current value stays as it is, and a given container then
    // reports that unchanged value.
    if (m_pDefaultRecord) SetCurrent(*m_pDefaultRecord);
    if (cap) BuildOneValue(cap, TWTY_BOOL, m_dwCurrent);
}

CCapExtPauseScanning::CCapExtPauseScanning() : CWriteOnlyBoolCapability(&model::kDriverGiven) {}
CCapExtDeviceExclusive::CCapExtDeviceExclusive() : CWriteOnlyBoolCapability(&model::kDriverGiven) {}

// ---- read-only one values ----

CReadOnlyOneValueCapability::CReadOnlyOneValueCapability(TW_UINT16 itemType, const DWORD* record,
                                                         TW_UINT16 refusal, TW_INT32 support)
    : CModelOneValueCapability(itemType, record), m_wRefusal(refusal) {
    m_lSupport = support;
}

// The refusal code is set per capability: the pause state answers TWCC_CAPUNSUPPORTED, the device
// model TWCC_CAPBADOPERATION.
void CReadOnlyOneValueCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (HasModelDefault() && (msg == MSG_SET || msg == MSG_RESET)) {
        Fail(m_wRefusal);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

// The driver's report stands until the driver changes it.
void CReadOnlyOneValueCapability::Reset(pTW_CAPABILITY) {}

CCapExtPauseState::CCapExtPauseState()
    : CReadOnlyOneValueCapability(TWTY_UINT32, &model::kDriverGiven, TWCC_CAPUNSUPPORTED, kSupportReadOnly) {}

CCapExtDeviceModel::CCapExtDeviceModel() : CCapExtDeviceModel(nullptr) {}
CCapExtDeviceModel::CCapExtDeviceModel(const DWORD* record)
    : CReadOnlyOneValueCapability(TWTY_UINT16, record, TWCC_CAPBADOPERATION, kSupportAll) {}

// ---- enumerated choices answered as one values ----

CEnumChoiceCapability::CEnumChoiceCapability(const MODEL_ITEMLIST* list, const DWORD* initial)
    : COneValueListCapability(TWTY_UINT16, initial, list) {}

void CEnumChoiceCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Checked on every message and not once at construction, because the off mode becomes
    // available only after an escape call has set its switch.
    if (!Offered()) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    COneValueListCapability::CapsOperation(msg, cap);
}

void CEnumChoiceCapability::Reset(pTW_CAPABILITY cap) {
    std::memset(&m_List, 0, sizeof(m_List));
    if (m_pModelList) {
        // The count is limited to the room in m_List, as it also sets the length of the copy: 3
        // items copy 6 bytes.
        m_List.wCount = m_pModelList->wCount < kModelListRoom ? m_pModelList->wCount : kModelListRoom;
        std::memcpy(m_List.wItems, m_pModelList->wItems, m_List.wCount * sizeof(WORD));
    }
    m_CurEnum.NumItems = m_DefEnum.NumItems;
    m_CurEnum.CurrentIndex = m_DefEnum.CurrentIndex;
    m_CurEnum.DefaultIndex = m_DefEnum.DefaultIndex;
    m_wCurrent = m_wDefault;
    m_CurValue.Item = m_wCurrent;
    if (!cap) return;
    // The flag changes only the form of the answer. The list, the indexes and the current value
    // have been restored by now in either case.
    if (HasComplianceFlag(kComplianceResetOneValue)) {
        BuildOneValue(cap, m_CurValue.ItemType, m_wCurrent);
        return;
    }
    // Trimming a copy leaves m_CurEnum as restored. With NumItems 5 and a list of 3, the answer
    // announces 3 items, so it never promises more than the list holds.
    TW_ENUMERATION header = m_CurEnum;
    if (header.NumItems > m_List.wCount) header.NumItems = m_List.wCount;
    BuildEnumeration(cap, header, m_List.wItems);
}

// ---- CAP_EXT_OFFMODE ----

CcapExtOffMode::CcapExtOffMode() : CEnumChoiceCapability(&model::kOffMode, &model::kDriverGiven) {}

// Offered once SC_Escape function 19 found the firmware's power-off mode.
bool CcapExtOffMode::Offered() const {
    return m_pModelList != nullptr && EscapeSwitchState().dwOffModeAvailable != 0;
}

// ---- CAP_EXT_OPERATIONPANELCONTROL ----

CCapExtOperationPanelControl::CCapExtOperationPanelControl()
    : CModelOneValueCapability(TWTY_UINT32, &model::kOperationPanelControl) {}

void CCapExtOperationPanelControl::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!RecordOffers(kPanelControlFunction)) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

void CCapExtOperationPanelControl::Reset(pTW_CAPABILITY cap) {
    // When the record lacks the function, nothing is reset and a given container is left unfilled.
    if (RecordOffers(kPanelControlFunction)) COneValueCapability::Reset(cap);
}

// ---- ICAP_EXT_POLLINGSCANBTN_ERR ----

CICapExtPollingScanBtnErr::CICapExtPollingScanBtnErr() : CModelOneValueCapability(TWTY_UINT16, &model::kDriverGiven) {}

TW_UINT16 CICapExtPollingScanBtnErr::SetContainer(pTW_CAPABILITY cap) {
    if (cap->ConType != TWON_ONEVALUE) return TWRC_FAILURE;
    // Reading into a copy keeps m_CurValue intact if the value is refused: 2 is stored, while 3
    // returns TWRC_CHECKSTATUS and changes nothing.
    TW_ONEVALUE incoming = m_CurValue;
    const TW_UINT16 result = ReadOneValueChecked(cap, incoming, 0);
    if (result != TWRC_SUCCESS) return result;
    // A value past the last error kind is refused outright; the previous one stays.
    if (incoming.Item > kPollingErrorMax) return TWRC_CHECKSTATUS;
    SetCurrent(incoming.Item);
    return TWRC_SUCCESS;
}

// ---- CAP_EXT_ONLINE_OMNIX ----

CCapExtOnline::CCapExtOnline() : CReadOnlyTwoFormBoolCapability(&model::kDriverGiven, true) {}

// ---- 0x811F, the custom-language switch ----

CCapExtCustomLanguageEnable::CCapExtCustomLanguageEnable()
    : CModelOneValueCapability(TWTY_BOOL, &model::kDriverGiven) {}

void CCapExtCustomLanguageEnable::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (EscapeSwitchState().dwCustomLanguage == 0) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CModelOneValueCapability::CapsOperation(msg, cap);
}

// ---- CAP_EXT_PRESCAN ----

CCapExtPreScan::CCapExtPreScan() : CCapExtPreScan(nullptr) {}
CCapExtPreScan::CCapExtPreScan(const DWORD* record)
    : CTwoFormBoolCapability(record, &model::kBoolList), m_pRecord(record) {}

void CCapExtPreScan::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    if (!m_pRecord) {
        Fail(TWCC_CAPUNSUPPORTED);
        return;
    }
    CTwoFormBoolCapability::CapsOperation(msg, cap);
}

void CCapExtPreScan::Reset(pTW_CAPABILITY cap) {
    CTwoFormBoolCapability::Reset(cap);
    // Must follow the base reset, so that the default index equals the current index that reset
    // has just restored.
    m_CurEnum.DefaultIndex = m_CurEnum.CurrentIndex;
}

// ---- CAP_SERIALNUMBER ----

CCapSerialNumber::CCapSerialNumber() : COneValueStringCapability(TWTY_STR255, model::kEmptyString) {}

void CCapSerialNumber::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    switch (msg) {
    case MSG_SET:
    case MSG_RESET: Fail(TWCC_CAPBADOPERATION); return;
    case MSG_QUERYSUPPORT:
        // This query does not pass through the base class, so the return code is set here along
        // with the read-only answer.
        g_ReturnCode = TWRC_SUCCESS;
        AnswerQuerySupport(cap, kSupportReadOnly);
        return;
    default: COneValueStringCapability::CapsOperation(msg, cap); return;
    }
}

void CCapSerialNumber::Reset(pTW_CAPABILITY) {}

void CCapSerialNumber::SetUpdatingData(void* value) {
    if (!value) return;
    CopyDriverString(m_szCurrent, value);
    // The serial number has no default of its own: both buffers hold the same text, so default and
    // current requests agree.
    std::memcpy(m_szDefault, m_szCurrent, sizeof(m_szDefault));
}

void CCapSerialNumber::InitCapability(void* value) { SetUpdatingData(value); }

// These are the definitions behind the table's pointers. ResetCapabilityEngine rebuilds them in
// place, so their addresses never change.
CCapExtTwainComplienceLevel g_CapExtTwainComplienceLevel;
CCapExtOutErrorMsg2 g_CapExtOutErrorMsg2;
CCapExtPauseScanning g_CapExtPauseScanning;
CCapExtPauseState g_CapExtPauseState;
CcapExtOffMode g_capExtOffMode;
CCapExtOperationPanelControl g_CapExtOperationPanelControl;
CICapExtPollingScanBtnErr g_ICapExtPollingScanBtnErr;
CCapExtDeviceExclusive g_CapExtDeviceExclusive;
CCapExtOnline g_CapExtOnline;
CCapExtCustomLanguageEnable g_CapExtCustomLanguageEnable;
CCapExtDeviceModel g_CapExtDeviceModel;
CCapExtPreScan g_CapExtPreScan;
CCapSerialNumber g_CapSerialNumber;

}  // namespace vq
