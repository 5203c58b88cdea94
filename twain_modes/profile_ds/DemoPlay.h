// The demo-mode player: it reads a recording line by line into stored answers, never
// further than the next image block, and answers the application's triplets from them.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "twain/twain.h"
#include "win32/types.h"

namespace CDemoMode {

// Milliseconds from `earlier` to `later` (local times); an unset later time (year 0) gives
// minus one day, an unset earlier one plus one day.
int64_t TimeDiffMs(const SYSTEMTIME& earlier, const SYSTEMTIME& later);

struct CapItem {
    TW_UINT16 cap = 0;
    TW_UINT16 msgMask = 0;  // 1 GET, 2 GETCURRENT, 4 GETDEFAULT, 8 SET
    TW_UINT16 itemType = 0;
    TW_UINT16 conType = 0;
    bool supported = true;
    std::vector<TW_UINT32> items;  // FIX32 items keep their 32-bit record form
    TW_UINT32 currentIndex = 0;
    TW_UINT32 defaultIndex = 0;
    TW_UINT32 currentValue = 0;
    TW_UINT32 defaultValue = 0;
    TW_FIX32 fix32{};
    std::string text;
    TW_UINT32 range[5] = {};  // MinValue, MaxValue, StepSize, DefaultValue, CurrentValue
};

struct ReadDataEntry {
    std::vector<TW_UINT8> block;
    TW_UINT32 size = 0;
    TW_UINT8 flag = 0;
};

struct ExtInfoEntry {
    TW_UINT16 itemType = 0;
    TW_UINT16 numItems = 0;
    TW_UINT16 returnCode = 0;
    TW_INT32 number = 0;
    std::string text;
    TW_FRAME frame{};
};

struct MemXferRecord {
    TW_IMAGEMEMXFER xfer{};
    std::vector<TW_UINT8> block;
    TW_UINT16 rc = TWRC_SUCCESS;
};

class CPlay {
public:
    CPlay();

    // What the mode check hands over.
    void Configure(TW_UINT16 scannerId, TW_UINT16 numOfSameScanners, const std::string& dsFolder,
                   const std::string& recordingPath);

    TW_UINT16 SetTwCapItem(TW_UINT16 cap, TW_UINT16 mask, TW_UINT16 itemType, TW_UINT16 conType);
    // Reads on from the resume point: DM_RC_SUCCESS or DM_RC_ERR_OPEN.
    TW_UINT16 ReadLines();
    // Loads a data file (at most `size` bytes when size > 0); false when there is none.
    bool ReadData(const std::string& name, TW_UINT32 size, std::vector<TW_UINT8>& block);
    TW_UINT16 AddReadData(TW_UINT16 code, std::vector<TW_UINT8> block, TW_UINT32 size, TW_UINT8 flag);
    TW_UINT16 AddExtImageInfo(TW_UINT16 infoId, const ExtInfoEntry& item);

    // The replay entry.
    TW_UINT16 Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

    // What tests look at.
    bool Started() const { return m_started; }
    const CapItem* Cap(TW_UINT16 cap) const;
    const std::vector<TW_UINT16>& CapOrder() const { return m_capOrder; }
    const MemXferRecord* MemXfer() const { return m_memXfer.get(); }
    const ReadDataEntry* Data(TW_UINT16 code) const;
    TW_UINT16 ScannerId() const { return m_scannerId; }
    const std::string& ScannerName() const { return m_scannerName; }
    TW_UINT32 Passes() const { return m_passes; }
    TW_UINT32 ImageBlocks() const { return m_imageBlocks; }
    TW_UINT16 Condition() const { return m_condition; }

private:
    struct Line {
        std::vector<std::string> fields;
        SYSTEMTIME time{};
        int rc = -1, dg = -1, dat = -1, msg = -1;
    };
    struct BadField {
        size_t index;
    };

    TW_UINT16 ReadLine();
    TW_UINT16 ReadControlLine();
    TW_UINT16 ReadImageLine();
    TW_UINT16 ReadCapabilityLine();
    TW_UINT16 ReadMemXferLine();
    // The number in field `index`; throws BadField when it cannot be read or is missing.
    int64_t Num(size_t index) const;
    bool HasField(size_t index) const { return index < m_line.fields.size(); }
    const std::string& Field(size_t index) const;
    CapItem& CapOrRegister(TW_UINT16 cap);

    TW_UINT16 Control(pTW_IDENTITY pOrigin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 Image(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 MsgCapability(TW_UINT16 MSG, TW_MEMREF pData);
    TW_UINT16 MemXferAnswer(TW_MEMREF pData);
    TW_UINT16 EnableDS(pTW_IDENTITY pOrigin);
    TW_UINT16 Refuse(TW_UINT16 DAT, TW_UINT16 MSG);
    TW_UINT16 NoData(TW_UINT16 DAT);
    TW_UINT16 Fail(TW_UINT16 condition);

    // Reading state.
    bool m_started = false;
    TW_UINT16 m_scannerId = 0;
    TW_UINT16 m_numOfSameScanners = 0;
    TW_UINT16 m_recordedSameScanners = 0;
    std::string m_scannerName;
    TW_UINT8 m_feederFlags = 0;
    std::string m_dsFolder;
    std::string m_path;
    TW_UINT32 m_physLine = 0;
    TW_UINT32 m_validIndex = 0;
    TW_UINT32 m_consumed = 0;
    TW_UINT32 m_handledThisRead = 0;
    TW_UINT32 m_imageBlocks = 0;
    TW_UINT32 m_passes = 0;
    bool m_wrapped = false;
    Line m_line;

    // Stores.
    std::map<TW_UINT16, CapItem> m_caps;
    std::vector<TW_UINT16> m_capOrder;
    std::map<TW_UINT16, ReadDataEntry> m_data;
    std::map<TW_UINT16, ExtInfoEntry> m_extInfo;
    std::unique_ptr<TW_PENDINGXFERS> m_pending;
    std::unique_ptr<TW_SETUPMEMXFER> m_setupMem;
    std::unique_ptr<std::array<TW_UINT8, 104>> m_endorser;
    std::unique_ptr<std::array<TW_UINT8, 110>> m_endorser32;
    std::unique_ptr<std::array<TW_UINT8, 10>> m_hwStatus;
    std::unique_ptr<std::array<TW_UINT8, 12>> m_hwStatus2;
    std::unique_ptr<std::array<TW_UINT16, 6>> m_internalError;
    std::unique_ptr<std::array<TW_UINT16, 4>> m_optionScannerInfo;
    std::unique_ptr<TW_IMAGEINFO> m_imageInfo;
    std::unique_ptr<MemXferRecord> m_memXfer;

    // Answer state.
    TW_UINT16 m_condition = 0;
    TW_ENTRYPOINT m_entryPoint{};
    TW_IDENTITY m_dsIdentity{};  // the identity the manager gave at MSG_OPENDS
};

}  // namespace CDemoMode
