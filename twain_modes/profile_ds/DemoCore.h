// The demo-mode core: the entry through which the driver routes a session, the check that
// selects the mode, and the recorder and player it hands the triplets to.
#pragma once

#include <functional>
#include <string>

#include "DemoPlay.h"
#include "DemoRec.h"
#include "twain/twain.h"

namespace CDemoMode {

enum Mode { kPassThrough = 0, kRecord = 1, kReplay = 2 };

class CCore {
public:
    // Where the core learns the chosen scanner and the DS folder; by default the profile
    // data source of this module.
    struct Environment {
        std::function<std::string()> scannerName;
        std::function<std::string()> dsFolder;
    };

    static CCore& Instance();

    TW_UINT16 DemoMode_DS_Entry(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData,
                                DSENTRYPROC driverEntry);
    // Acts only on DG_CONTROL / DAT_EXT_SCANNERINFO / MSG_SET.
    void CheckDemoMode(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

    int Mode() const { return m_mode; }
    void SetEnvironment(Environment env) { m_env = std::move(env); }
    CRec& Rec() { return m_rec; }
    CPlay& Play() { return m_play; }

    // "Record" in section "DemoMode" of "QmTVIPProfile.ini" beside the data source, read
    // at the first call: recording then takes the place of pass-through.
    bool RecordingChosen();

private:
    CCore();
    std::string RecordingPathFor(const std::string& dsFolder, const std::string& scanner) const;
    // Gives the recorder its folder and file when no mode check has yet.
    void PrepareRecorder();

    Environment m_env;
    int m_mode = kPassThrough;
    int m_recordSetting = -1;  // not read yet
    CRec m_rec;
    CPlay m_play;
};

}  // namespace CDemoMode
