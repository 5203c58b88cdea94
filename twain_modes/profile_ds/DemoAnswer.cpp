// The replay's answers to the application, from the stores the reader filled.
#include <cstring>

#include "DebugLog.h"
#include "DemoLog.h"
#include "DemoModeCodes.h"
#include "DemoPlay.h"
#include "DemoUtil.h"
#include "TwainDataText.h"
#include "TwainNames.h"
#include "win32/clock.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/memory.h"
#include "win32/threads.h"

namespace CDemoMode {
namespace {

using qmprofile::CMyLog;
using tvip::kLogError;
using tvip::kLogInfo;

const char* const kControl = "CDemoMode::CCore::CPlay::DispatchControlEvent";
const char* const kImage = "CDemoMode::DispatchImageEvent";
const char* const kCapability = "CDemoMode::CCore::CPlay::MsgCapability";

constexpr TW_UINT16 kMaskGet = 1, kMaskGetCurrent = 2, kMaskGetDefault = 4, kMaskSet = 8;
// Milliseconds between MSG_ENABLEDS and the MSG_XFERREADY message, waited out on the sender
// thread.
constexpr DWORD kXferReadyDelay = 300;

constexpr TW_UINT8 kInquiry2[100] = {
    0x06, 0xF0, 0x02, 0x00, 0x8B, 0x02, 0x58, 0x02, 0x58, 0x11, 0x02, 0x58, 0x02, 0x58, 0x00, 0x32, 0x00,
    0x32, 0xFF, 0xFC, 0x00, 0x00, 0x14, 0xC0, 0x00, 0x00, 0x51, 0x2A, 0x8F, 0x00, 0x00, 0x00, 0xD2, 0x7A,
    0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEF, 0xBF, 0x00, 0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x06,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0xFF, 0x00, 0x00, 0x42, 0x04, 0xA8, 0x48, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00};

// Builds the 96-byte DAT_INQUIRY answer used when no recorded block exists. The text fields have
// fixed widths and no terminator: the name field is filled with spaces first, then up to 16
// characters are laid over it, so a 6-character name is followed by 10 spaces.
void fixed_inquiry(TW_UINT8* out, const std::string& scannerName) {
    static const TW_UINT8 head[8] = {0x06, 0x00, 0x02, 0x02, 0x5B, 0x00, 0x00, 0x10};
    std::memset(out, 0, 96);
    std::memcpy(out, head, 8);
    std::memcpy(out + 8, "MELKORA ", 8);
    std::memset(out + 16, ' ', 16);
    std::memcpy(out + 16, scannerName.data(), std::min<size_t>(scannerName.size(), 16));
    std::memcpy(out + 32, "0500", 4);
}

// The message block the sender thread owns.
struct SendBlock {
    TW_ENTRYPOINT entryPoint;
    TW_UINT16 message;
    TW_IDENTITY origin;
    TW_IDENTITY destination;
    TW_UINT32 delay;
};

// Thread body started by EnableDS. It owns the block it receives and deletes it at the end;
// waiting here rather than in EnableDS lets the MSG_ENABLEDS call return without the delay. The
// message goes out with the data source as origin and the application as destination.
DWORD WINAPI MsgSendFunc(LPVOID parameter) {
    SendBlock* block = static_cast<SendBlock*>(parameter);
    CMyLog::Print(kLogError, "%s Sleep(%u[msec])", "MsgSendFunc", block->delay);
    Sleep(block->delay);
    CMyLog::Print(kLogError, "%s SendMessage=0x%04X", "MsgSendFunc", block->message);
    // Without an entry point from the manager there is nobody to tell.
    if (block->entryPoint.DSM_Entry)
        block->entryPoint.DSM_Entry(&block->origin, &block->destination, DG_CONTROL, DAT_NULL, block->message,
                                    nullptr);
    delete block;
    return 0;
}

// Width of a numeric item. Types without their own case count as 4 bytes, which suits the 32-bit
// integers and TW_FIX32; containers for texts are sized by string_item_bytes instead.
size_t item_bytes(TW_UINT16 type) {
    switch (type) {
        case TWTY_INT8:
        case TWTY_UINT8: return 1;
        case TWTY_INT16:
        case TWTY_UINT16:
        case TWTY_BOOL: return 2;
        default: return 4;
    }
}

size_t string_item_bytes(TW_UINT16 type) {
    switch (type) {
        case TWTY_STR32: return sizeof(TW_STR32);
        case TWTY_STR64: return sizeof(TW_STR64);
        case TWTY_STR128: return sizeof(TW_STR128);
        default: return sizeof(TW_STR255);
    }
}

// memcpy that takes an empty source (whose data() may be null).
void copy_bytes(void* to, const void* from, size_t n) {
    if (n) std::memcpy(to, from, n);
}

// Both tests rely on the numeric order of the TWTY_ codes: the integer types and TWTY_BOOL come
// first, then TWTY_FIX32 and TWTY_FRAME, then the string types.
bool is_simple(TW_UINT16 t) { return t <= TWTY_BOOL; }
bool is_string(TW_UINT16 t) { return t >= TWTY_STR32 && t <= TWTY_STR255; }

// Carries the record as raw bits, so it can travel through the same 32-bit value as the integers.
// On a little-endian machine 1.5 (Whole 1, Frac 0x8000) becomes 0x80000001, and put_item copies
// the same four bytes back out.
TW_UINT32 fix32_bits(const TW_FIX32& f) {
    TW_UINT32 v;
    std::memcpy(&v, &f, sizeof(v));
    return v;
}

// Copies the first bytes of the value, which are its low ones on a little-endian machine:
// 0x00012345 stored as TWTY_UINT16 leaves 0x2345.
void put_item(TW_UINT8* at, TW_UINT16 type, TW_UINT32 value) { std::memcpy(at, &value, item_bytes(type)); }

// A new container block of `size` bytes, zeroed, locked through `p`.
class NewContainer {
public:
    // Holds the block locked for the lifetime of the object. If allocation or locking fails,
    // data() is null, and callers must test that before they write.
    explicit NewContainer(size_t size) : h_(GlobalAlloc(GHND, size)) {
        p_ = h_ ? static_cast<TW_UINT8*>(GlobalLock(h_)) : nullptr;
    }
    // Unlocks in either case but frees only a block nobody kept, so an early return does not leak
    // it.
    ~NewContainer() {
        if (p_) GlobalUnlock(h_);
        if (h_ && !kept_) GlobalFree(h_);
    }
    NewContainer(const NewContainer&) = delete;
    NewContainer& operator=(const NewContainer&) = delete;
    TW_UINT8* data() const { return p_; }
    // Passes ownership of the handle to the caller; the block stays locked until this object goes
    // out of scope.
    TW_HANDLE keep() {
        kept_ = true;
        return h_;
    }

private:
    TW_HANDLE h_;
    TW_UINT8* p_ = nullptr;
    bool kept_ = false;
};

// A single value of the capability's item type: a number, a FIX32 in record form, or a text.
TW_HANDLE make_onevalue(TW_UINT16 type, TW_UINT32 value, const std::string* text) {
    if (is_string(type)) {
        // A text sits directly behind the 2-byte type. At most bytes - 2 characters are copied
        // into the zeroed block, so a terminator always follows: TW_STR32 has 34 bytes and takes
        // 32 characters.
        const size_t bytes = string_item_bytes(type);
        NewContainer c(2 + bytes);
        if (!c.data()) return nullptr;
        std::memcpy(c.data(), &type, 2);
        if (text) std::memcpy(c.data() + 2, text->data(), std::min(text->size(), bytes - 2));
        return c.keep();
    }
    NewContainer c(sizeof(TW_ONEVALUE));
    if (!c.data()) return nullptr;
    std::memcpy(c.data(), &type, 2);
    put_item(c.data() + 2, type, value);
    return c.keep();
}

TW_HANDLE make_list(TW_UINT16 conType, TW_UINT16 type, const std::vector<TW_UINT32>& items, TW_UINT32 current,
                    TW_UINT32 deflt) {
    // Items start after type and count (2 + 4 bytes) in an array, and after two more 4-byte
    // indexes in an enumeration. Three TWTY_UINT16 items therefore need 14 + 3 * 2 = 20 bytes as
    // an enumeration and 12 as an array.
    const size_t head = conType == TWON_ENUMERATION ? 14 : 6;
    const size_t each = item_bytes(type);
    NewContainer c(head + items.size() * each);
    if (!c.data()) return nullptr;
    const TW_UINT32 n = static_cast<TW_UINT32>(items.size());
    std::memcpy(c.data(), &type, 2);
    std::memcpy(c.data() + 2, &n, 4);
    if (conType == TWON_ENUMERATION) {
        std::memcpy(c.data() + 6, &current, 4);
        std::memcpy(c.data() + 10, &deflt, 4);
    }
    for (size_t i = 0; i < items.size(); ++i) put_item(c.data() + head + i * each, type, items[i]);
    return c.keep();
}

// The single value of a request's container.
bool request_value(TW_UINT16 conType, TW_HANDLE h, TW_UINT32& value) {
    const TW_UINT8* p = h ? static_cast<const TW_UINT8*>(GlobalLock(h)) : nullptr;
    if (!p) return false;
    const size_t size = GlobalSize(h);
    TW_UINT16 type = 0;
    if (size >= 2) std::memcpy(&type, p, 2);
    size_t at = 2;
    // The current index picks the item: index 2 among TWTY_UINT16 items lies at 14 + 2 * 2 = 18.
    if (conType == TWON_ENUMERATION && size >= 14) {
        TW_UINT32 index;
        std::memcpy(&index, p + 6, 4);
        at = 14 + static_cast<size_t>(index) * item_bytes(type);
    } else if (conType == TWON_ARRAY) {
        at = 6;
    } else if (conType == TWON_RANGE) {
        // A range holds type, minimum, maximum, step, default and current value, so the last one
        // begins at 2 + 4 * 4 = 18.
        at = 18;
    }
    value = 0;
    // The first test comes before the subtraction, which would wrap for an offset past the end. A
    // value that does not fit inside the block is read as 0 and the call still succeeds; false
    // means that the container could not be locked.
    if (at < size && item_bytes(type) <= size - at) std::memcpy(&value, p + at, item_bytes(type));
    GlobalUnlock(h);
    return true;
}

}  // namespace

// Stores the condition that a following DAT_STATUS request reads back, and gives the caller the
// return code to pass on.
TW_UINT16 CPlay::Fail(TW_UINT16 condition) {
    m_condition = condition;
    return TWRC_FAILURE;
}

TW_UINT16 CPlay::Refuse(TW_UINT16 DAT, TW_UINT16 MSG) {
    CMyLog::Print(kLogError, "%s unsupported-msg dat=%s msg=%s", kControl, tvip::DataArgumentName(DAT),
                  tvip::MessageName(MSG));
    return Fail(TWCC_BADPROTOCOL);
}

TW_UINT16 CPlay::NoData(TW_UINT16 DAT) {
    CMyLog::Print(kLogError, "%s no-read-data dat=%s", kControl, tvip::DataArgumentName(DAT));
    return Fail(TWCC_BADPROTOCOL);
}

// Answers one triplet from the stores. Calls run ReadLines until it has succeeded once; before
// that a request gets TWRC_FAILURE. MSG_PROCESSEVENT is turned away ahead of the dispatch and
// leaves the stored condition alone.
TW_UINT16 CPlay::Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    TW_UINT16 rc;
    if (!m_started && ReadLines() == DM_RC_SUCCESS) m_started = true;
    if (!m_started) {
        rc = TWRC_FAILURE;
    } else if (MSG == MSG_PROCESSEVENT) {
        rc = TWRC_NOTDSEVENT;
    } else {
        // A new request starts from TWCC_SUCCESS, but DAT_STATUS must not reset the condition,
        // since it asks about the request before it.
        if (!(DG == DG_CONTROL && DAT == DAT_STATUS)) m_condition = TWCC_SUCCESS;
        if (DG == DG_CONTROL)
            rc = Control(pOrigin, DAT, MSG, pData);
        else if (DG == DG_IMAGE)
            rc = Image(DAT, MSG, pData);
        else
            rc = Fail(TWCC_BADPROTOCOL);
    }
    CMyLog::Print(kLogInfo, "P:%s:%s%s,%s,%s,(%s)", tvip::ReturnCodeName(rc), "",
                  tvip::DataGroupName(static_cast<TW_UINT16>(DG)), tvip::DataArgumentName(DAT),
                  tvip::MessageName(MSG), tvip::DataText(DAT, pData));
    return rc;
}

TW_UINT16 CPlay::Control(pTW_IDENTITY pOrigin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    TW_UINT8* out = static_cast<TW_UINT8*>(pData);
    // Every answer below that writes through the data pointer needs one.
    auto needs_data = [&] { return pData != nullptr; };
    switch (DAT) {
        case DAT_CAPABILITY: return MsgCapability(MSG, pData);
        case DAT_IDENTITY:
            if (MSG == MSG_GET) {
                if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
                std::memset(out, 0, sizeof(TW_IDENTITY));
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_OPENDS) {
                // The manager's identity of this data source, the sender's origin later.
                if (pData) std::memcpy(&m_dsIdentity, pData, sizeof(TW_IDENTITY));
                return TWRC_SUCCESS;
            }
            if (MSG == MSG_CLOSEDS) return TWRC_SUCCESS;
            return Fail(TWCC_BADPROTOCOL);
        // The message is not looked at: MSG_ENDXFER and MSG_RESET also get the stored counts, and
        // nothing here lowers them.
        case DAT_PENDINGXFERS: {
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            auto* r = static_cast<TW_PENDINGXFERS*>(pData);
            r->Count = m_pending ? m_pending->Count : 0;
            r->EOJ = m_pending ? m_pending->EOJ : 0;
            return TWRC_SUCCESS;
        }
        case DAT_SETUPMEMXFER: {
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            auto* r = static_cast<TW_SETUPMEMXFER*>(pData);
            // Without a stored record just MinBufSize is written; the other fields keep what the
            // application put there.
            if (m_setupMem)
                *r = *m_setupMem;
            else
                r->MinBufSize = 0;
            return TWRC_SUCCESS;
        }
        case DAT_STATUS: {
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            auto* r = static_cast<TW_STATUS*>(pData);
            // Reading does not reset the condition, so asking twice in a row gives the same
            // answer.
            r->ConditionCode = m_condition;
            r->Data = 0;
            return TWRC_SUCCESS;
        }
        case DAT_USERINTERFACE:
            if (MSG == MSG_DISABLEDS) return TWRC_SUCCESS;
            if (MSG == MSG_ENABLEDS) return EnableDS(pOrigin);
            return Fail(TWCC_BADPROTOCOL);
        case DAT_SETUPFILEXFER: return TWRC_FAILURE;
        case DAT_ENTRYPOINT:
            if (MSG != MSG_SET) return Fail(TWCC_BADPROTOCOL);
            // A null pointer clears the entry point; a sender thread started after that sends
            // nothing.
            if (pData)
                std::memcpy(&m_entryPoint, pData, sizeof(m_entryPoint));
            else
                m_entryPoint = TW_ENTRYPOINT{};
            return TWRC_SUCCESS;
        case DAT_INQUIRY:
        case DAT_EXT_INQUIRY2: {
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            const size_t size = DAT == DAT_INQUIRY ? 96 : 100;
            const ReadDataEntry* stored = Data(DAT);
            // A recorded block wins over the built-in answer. If it is shorter than the structure,
            // the bytes beyond it are left as the application supplied them.
            if (stored && !stored->block.empty()) {
                copy_bytes(out, stored->block.data(), std::min(size, stored->block.size()));
                return TWRC_SUCCESS;
            }
            CMyLog::Print(kLogError, "%s no-read-data dat=%s", kControl, tvip::DataArgumentName(DAT));
            if (DAT == DAT_INQUIRY)
                fixed_inquiry(out, m_scannerName.empty() ? CUtil::ConvScannerID(m_scannerId, nullptr) : m_scannerName);
            else
                std::memcpy(out, kInquiry2, sizeof(kInquiry2));
            return TWRC_SUCCESS;
        }
        case DAT_EXT_STATUS:
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            std::memset(out, 0, 4);
            return MSG == MSG_GET ? TWRC_SUCCESS : Refuse(DAT, MSG);
        case DAT_EXT_STATUS2:
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            std::memset(out, 0, 6);
            return MSG == MSG_GET ? TWRC_SUCCESS : Refuse(DAT, MSG);
        case DAT_EXT_ENDORSER:
            if (MSG == MSG_SET) return TWRC_SUCCESS;
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            if (m_endorser)
                std::memcpy(out, m_endorser->data(), m_endorser->size());
            else
                std::memset(out, 0, 104);
            return TWRC_SUCCESS;
        case DAT_EXT_SCANNERINFO: return MSG == MSG_SET ? TWRC_SUCCESS : Fail(TWCC_BADPROTOCOL);
        case DAT_EXT_ENDORSER32:
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            if (m_endorser32)
                std::memcpy(out, m_endorser32->data(), m_endorser32->size());
            else
                std::memset(out, 0, 110);
            return TWRC_SUCCESS;
        case DAT_EXT_HWSTATUS:
        case DAT_EXT_HWSTATUS_OMNIX:
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            if (m_hwStatus)
                std::memcpy(out, m_hwStatus->data(), m_hwStatus->size());
            else
                std::memset(out, 0, 10);
            return TWRC_SUCCESS;
        case DAT_EXT_INTERNALERROR:
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            if (m_internalError)
                std::memcpy(out, m_internalError->data(), 12);
            else
                std::memset(out, 0, 12);
            return TWRC_SUCCESS;
        case DAT_EXT_EEPROMDATA: {
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            auto it = m_data.find(DAT);
            if (it == m_data.end()) return NoData(DAT);
            auto* r = static_cast<TW_EXT_EEPROMDATA*>(pData);
            if (!r->pData) {
                CMyLog::Print(kLogError, "%s no-user-buffer dat=%s", kControl, tvip::DataArgumentName(DAT));
                return Fail(TWCC_BADPROTOCOL);
            }
            ReadDataEntry& e = it->second;
            // A shorter request also shortens what later requests get.
            if (r->dwSize < e.size) e.size = r->dwSize;
            // The recorded size and the bytes really held are separate values, so the smaller one
            // bounds the read.
            copy_bytes(r->pData, e.block.data(), std::min<size_t>(e.size, e.block.size()));
            return TWRC_SUCCESS;
        }
        case DAT_EXT_DEVICEINFO: {
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            const ReadDataEntry* e = Data(DAT);
            if (!e) return NoData(DAT);
            // The application's block is 256 bytes.
            copy_bytes(out, e->block.data(), std::min<size_t>(std::min<size_t>(e->size, e->block.size()), 256));
            return TWRC_SUCCESS;
        }
        case DAT_EXT_OPTIONSCANNERINFO:
            if (MSG != MSG_GET || !m_optionScannerInfo) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            std::memcpy(out, m_optionScannerInfo->data(), 8);
            return TWRC_SUCCESS;
        case DAT_EXT_INQUIRYVPD: {
            if (MSG != MSG_GET) return Refuse(DAT, MSG);
            if (!needs_data()) return Fail(TWCC_BADPROTOCOL);
            const ReadDataEntry* e = Data(DAT);
            if (!e) return NoData(DAT);
            auto* r = static_cast<TW_EXT_INQUIRYVPD*>(pData);
            // The size field works both ways: it brings the buffer's capacity and takes back the
            // stored size. A 16-byte buffer for 40 stored bytes receives 16 and the field then
            // reads 40; a null buffer pointer asks for the size alone.
            if (r->pwSize) {
                const TW_UINT16 requested = *r->pwSize;
                const TW_UINT32 stored = std::min<TW_UINT32>(e->size, static_cast<TW_UINT32>(e->block.size()));
                *r->pwSize = static_cast<TW_UINT16>(stored);
                if (r->pbyReceivedData) copy_bytes(r->pbyReceivedData, e->block.data(), std::min<TW_UINT32>(requested, stored));
            }
            r->byFlag = e->flag;
            return TWRC_SUCCESS;
        }
        default: return Fail(TWCC_BADPROTOCOL);
    }
}

// Works on the capability's entry in m_caps: MSG_SET moves its current index and value, MSG_GET
// returns it in its own container type, and MSG_GETCURRENT and MSG_GETDEFAULT return one value.
// Containers made here pass to the application, which must free them.
TW_UINT16 CPlay::MsgCapability(TW_UINT16 MSG, TW_MEMREF pData) {
    if (!pData) return Fail(TWCC_BADPROTOCOL);
    auto* req = static_cast<TW_CAPABILITY*>(pData);
    const char* capName = tvip::CapabilityName(req->Cap);
    auto it = m_caps.find(req->Cap);
    if (it == m_caps.end()) {
        CMyLog::Print(kLogError, "%s UNKNOWN-CAP=%s", kCapability, capName);
        return Fail(TWCC_CAPUNSUPPORTED);
    }
    CapItem& cap = it->second;
    if (!cap.supported) {
        CMyLog::Print(kLogError, "%s UNSUPPORTED-CAP=%s", kCapability, capName);
        return Fail(TWCC_CAPUNSUPPORTED);
    }
    const TW_UINT16 bit = MSG == MSG_GET          ? kMaskGet
                          : MSG == MSG_GETCURRENT ? kMaskGetCurrent
                          : MSG == MSG_GETDEFAULT ? kMaskGetDefault
                          : MSG == MSG_SET        ? kMaskSet
                                                  : 0;
    if (MSG == MSG_SET) {
        TW_UINT32 value = 0;
        if (!request_value(req->ConType, req->hContainer, value)) {
            CMyLog::Print(kLogError, "%s CAP=%s GlobalLock", kCapability, capName);
            return Fail(TWCC_BADVALUE);
        }
        if (!(cap.msgMask & kMaskSet))
            CMyLog::Print(kLogError, "%s INVALID-MSG=%s MSG-MASK=%d CAP=%s", kCapability, tvip::MessageName(MSG),
                          cap.msgMask, capName);
        // Cuts the value to the capability's own width, as the request may use a wider type than
        // the stored items: 0xFFFFFFFF becomes 0xFFFF for a two-byte capability and can then
        // match.
        value &= item_bytes(cap.itemType) == 1 ? 0xFFu : item_bytes(cap.itemType) == 2 ? 0xFFFFu : 0xFFFFFFFFu;
        if (req->Cap == CAP_FEEDERENABLED) {
            // Enabling and disabling the feeder are permitted by separate flags, so a value can be
            // refused here even though the item list contains it.
            const TW_UINT8 needed = value ? kFeederAcceptsTrue : kFeederAcceptsFalse;
            if (!(m_feederFlags & needed)) return Fail(TWCC_BADVALUE);
        }
        // Index and value change together, so that later answers built from either agree. With
        // duplicates the last match wins; a value not in the list changes nothing and still gets
        // success.
        for (size_t i = 0; i < cap.items.size(); ++i)
            if (cap.items[i] == value) {
                cap.currentIndex = static_cast<TW_UINT32>(i);
                cap.currentValue = value;
            }
        return TWRC_SUCCESS;
    }
    // A message outside the four known ones ends here with success and an untouched request. A
    // known message missing from the mask is logged and answered all the same.
    if (bit == 0 || !(cap.msgMask & bit)) {
        CMyLog::Print(kLogError, "%s INVALID-MSG=%s MSG-MASK=%d CAP=%s", kCapability, tvip::MessageName(MSG),
                      cap.msgMask, capName);
        if (bit == 0) return TWRC_SUCCESS;
    }
    const char* typeName = tvip::ItemTypeName(cap.itemType);
    if (MSG == MSG_GET) {
        TW_HANDLE made = nullptr;
        switch (cap.conType) {
            case TWON_ARRAY:
                if (cap.items.empty()) {
                    CMyLog::Print(kLogError, "%s ARRAY-EMPTY CAP=%s", kCapability, capName);
                    return Fail(TWCC_CAPUNSUPPORTED);
                }
                made = make_list(TWON_ARRAY, cap.itemType, cap.items, 0, 0);
                break;
            case TWON_ENUMERATION:
                if (cap.items.empty()) {
                    // An empty orientation list is answered with a single item 0, where other
                    // empty enumerations are refused.
                    if (req->Cap != ICAP_ORIENTATION) {
                        CMyLog::Print(kLogError, "%s ENUM-EMPTY CAP=%s", kCapability, capName);
                        return Fail(TWCC_CAPUNSUPPORTED);
                    }
                    made = make_list(TWON_ENUMERATION, cap.itemType, {0}, 0, 0);
                } else {
                    made = make_list(TWON_ENUMERATION, cap.itemType, cap.items, cap.currentIndex, cap.defaultIndex);
                }
                break;
            case TWON_ONEVALUE:
                if (is_simple(cap.itemType))
                    made = make_onevalue(cap.itemType, cap.currentValue, nullptr);
                else if (cap.itemType == TWTY_FIX32)
                    made = make_onevalue(cap.itemType, fix32_bits(cap.fix32), nullptr);
                else if (is_string(cap.itemType))
                    made = make_onevalue(cap.itemType, 0, &cap.text);
                else {
                    CMyLog::Print(kLogError, "%s onevalue-unsupported-type type=%s CAP=%s", kCapability, typeName,
                                  capName);
                    return TWRC_SUCCESS;
                }
                break;
            case TWON_RANGE: {
                if (cap.itemType > TWTY_FIX32) {
                    CMyLog::Print(kLogError, "%s range-unsupported-type type=%s CAP=%s", kCapability, typeName,
                                  capName);
                    return TWRC_SUCCESS;
                }
                NewContainer c(sizeof(TW_RANGE));
                if (c.data()) {
                    std::memcpy(c.data(), &cap.itemType, 2);
                    std::memcpy(c.data() + 2, cap.range, sizeof(cap.range));
                    made = c.keep();
                }
                break;
            }
            default: return TWRC_SUCCESS;
        }
        if (!made) return Fail(TWCC_LOWMEMORY);
        req->ConType = cap.conType;
        req->hContainer = made;
        return TWRC_SUCCESS;
    }
    // MSG_GETCURRENT, MSG_GETDEFAULT: one value
    const bool current = MSG == MSG_GETCURRENT;
    // The container that comes in is released before the new one is made, so its old handle is
    // dead after this call. The field is cleared too, which leaves it null if make_onevalue fails.
    if (req->hContainer) GlobalFree(req->hContainer);
    req->hContainer = nullptr;
    TW_UINT32 value;
    if (cap.conType == TWON_ENUMERATION) {
        const TW_UINT32 index = current ? cap.currentIndex : cap.defaultIndex;
        // An index outside the list, as with an empty one, gives 0 instead of reading past the
        // end.
        value = index < cap.items.size() ? cap.items[index] : 0;
    } else if (cap.conType == TWON_RANGE) {
        // Entries 3 and 4 are the default and current value, in the order TW_RANGE has them after
        // minimum, maximum and step.
        value = cap.range[current ? 4 : 3];
    } else if (cap.itemType == TWTY_FIX32) {
        value = fix32_bits(cap.fix32);
    } else {
        value = current ? cap.currentValue : cap.defaultValue;
    }
    // For a string type the text is used and the value ignored; for other types it is the reverse.
    TW_HANDLE made = make_onevalue(cap.itemType, value, &cap.text);
    if (!made) return Fail(TWCC_LOWMEMORY);
    req->ConType = TWON_ONEVALUE;
    req->hContainer = made;
    return TWRC_SUCCESS;
}

TW_UINT16 CPlay::Image(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData) {
    (void)MSG;
    auto error = [&](const char* what) {
        CMyLog::Print(kLogError, "%s Error %s", kImage, what);
        return Fail(TWCC_BADPROTOCOL);
    };
    switch (DAT) {
        case DAT_IMAGEINFO:
            if (!m_imageInfo) return error("DAT_IMAGEINFO");
            if (!pData) return Fail(TWCC_BADPROTOCOL);
            std::memcpy(pData, m_imageInfo.get(), sizeof(TW_IMAGEINFO));
            return TWRC_SUCCESS;
        case DAT_IMAGELAYOUT: return error("DAT_IMAGELAYOUT");
        case DAT_IMAGEMEMXFER:
            // ReadLines runs before the transfer record is looked at; whether there is an answer
            // is judged by m_memXfer, not by the return code.
            ReadLines();
            if (!m_memXfer) return error("DAT_IMAGEMEMXFER");
            if (!pData) return Fail(TWCC_BADPROTOCOL);
            return MemXferAnswer(pData);
        case DAT_IMAGENATIVEXFER: return error("DAT_IMAGENATIVEXFER");
        case DAT_IMAGEFILEXFER: return error("DAT_IMAGEFILEXFER");
        case DAT_PALETTE8: return error("DAT_PALETTE8");
        case DAT_EXTIMAGEINFO: {
            if (!pData) return Fail(TWCC_BADPROTOCOL);
            auto* r = static_cast<TW_EXTIMAGEINFO*>(pData);
            // NumInfos must match the entries the application really allocated, since the loop
            // goes by it. An ID that was not recorded is skipped and its entry left as it came.
            for (TW_UINT32 i = 0; i < r->NumInfos; ++i) {
                TW_INFO& info = r->Info[i];
                auto it = m_extInfo.find(info.InfoID);
                if (it == m_extInfo.end()) continue;
                const ExtInfoEntry& e = it->second;
                info.ItemType = e.itemType;
                info.NumItems = e.numItems;
                info.ReturnCode = e.returnCode;
                if (e.itemType == TWTY_FRAME) {
                    NewContainer c(sizeof(TW_FRAME));
                    if (c.data()) std::memcpy(c.data(), &e.frame, sizeof(TW_FRAME));
                    // Item holds a handle here, which the application has to free; it is null when
                    // no memory was available.
                    info.Item = reinterpret_cast<TW_UINTPTR>(c.data() ? c.keep() : nullptr);
                } else if (is_string(e.itemType)) {
                    // The text starts at offset 0, with no type in front. TWTY_STR32 allocates 34
                    // + 2 = 36 bytes and takes 32 characters, TWTY_STR255 allocates 256 + 3 = 259
                    // and takes 255; the zeroed remainder ends the text.
                    const size_t bytes = string_item_bytes(e.itemType) + (e.itemType == TWTY_STR255 ? 3 : 2);
                    const size_t chars = string_item_bytes(e.itemType) - (e.itemType == TWTY_STR255 ? 1 : 2);
                    NewContainer c(bytes);
                    if (c.data()) std::memcpy(c.data(), e.text.data(), std::min(e.text.size(), chars));
                    info.Item = reinterpret_cast<TW_UINTPTR>(c.data() ? c.keep() : nullptr);
                } else {
                    // The step through 32 bits keeps a negative number from being sign-extended
                    // where TW_UINTPTR is 64 bits wide: -1 becomes 0xFFFFFFFF.
                    info.Item = static_cast<TW_UINTPTR>(static_cast<TW_UINT32>(e.number));
                }
            }
            return TWRC_SUCCESS;
        }
        default: {
            char code[16];
            snprintf(code, sizeof(code), "0x%08X", DAT);
            return error(code);
        }
    }
}

// Copies the recorded image bytes to the application's buffer and answers with the recorded return
// code. The bytes are delivered once: the block is dropped after the attempt, so a second request
// against the same record reports 0 bytes.
TW_UINT16 CPlay::MemXferAnswer(TW_MEMREF pData) {
    auto* req = static_cast<TW_IMAGEMEMXFER*>(pData);
    MemXferRecord& m = *m_memXfer;
    // Without a buffer the record keeps its bytes and no field is filled in.
    if (!req->Memory.TheMem) return m.rc;
    TW_UINT32 copied = 0;
    if (!m.block.empty() && m.xfer.BytesWritten > 0) {
        if (req->Memory.Length < m.xfer.BytesWritten)
            CMyLog::Print(kLogError, "%s too-large-image-data %u/%u", kImage, req->Memory.Length, m.xfer.BytesWritten);
        const TW_UINT32 length = req->Memory.Length, written = m.xfer.BytesWritten;
        // The smallest of buffer length, recorded byte count and bytes held decides. With a
        // 4096-byte buffer and 8192 recorded bytes, 4096 are copied and the rest is not delivered
        // later.
        copied = std::min(std::min(length, written), static_cast<TW_UINT32>(m.block.size()));
        const bool handle = (req->Memory.Flags & TWMF_HANDLE) != 0;
        void* to = handle ? GlobalLock(req->Memory.TheMem) : req->Memory.TheMem;
        if (to) {
            // For a handle the real size of the memory block limits the copy as well, in case
            // Length claims more.
            if (handle && GlobalSize(req->Memory.TheMem) < copied)
                copied = static_cast<TW_UINT32>(GlobalSize(req->Memory.TheMem));
            copy_bytes(to, m.block.data(), copied);
            if (handle) GlobalUnlock(req->Memory.TheMem);
        } else {
            copied = 0;
        }
        m.block.clear();
        m.block.shrink_to_fit();
    }
    req->Compression = m.xfer.Compression;
    req->BytesPerRow = m.xfer.BytesPerRow;
    req->Columns = m.xfer.Columns;
    req->Rows = m.xfer.Rows;
    req->XOffset = m.xfer.XOffset;
    req->YOffset = m.xfer.YOffset;
    req->Memory.Flags = m.xfer.Memory.Flags;
    req->BytesWritten = copied;
    return m.rc;
}

// Answers MSG_ENABLEDS at once and leaves MSG_XFERREADY to a thread. Entry point and identities
// are copied into the block, so the thread does not depend on this object or on the application's
// pointer.
TW_UINT16 CPlay::EnableDS(pTW_IDENTITY pOrigin) {
    SendBlock* block = new (std::nothrow) SendBlock{};
    if (!block) {
        CMyLog::Print(kLogError, "%s Error malloc(%u)", "CDemoMode::EnableDS", static_cast<unsigned>(sizeof(SendBlock)));
        return Fail(TWCC_LOWMEMORY);
    }
    block->entryPoint = m_entryPoint;
    block->message = MSG_XFERREADY;
    block->origin = m_dsIdentity;
    if (pOrigin) block->destination = *pOrigin;
    block->delay = kXferReadyDelay;
    HANDLE thread = CreateThread(nullptr, 0, MsgSendFunc, block, 0, nullptr);
    if (!thread) {
        CMyLog::Print(kLogError, "%s Error CreateThread LastError=%u", "CDemoMode::EnableDS", GetLastError());
        // The thread did not start, so the block is still owned here. Once CreateThread succeeds,
        // MsgSendFunc deletes it and this function must not touch it again.
        delete block;
        return Fail(TWCC_BUMMER);
    }
    CloseHandle(thread);
    return TWRC_SUCCESS;
}

}  // namespace CDemoMode
