// The job link's answer to the scanner command set: fixed identification and status data,
// the scan settings that SET WINDOW and MODE SELECT carry, and at OBJECT POSITION the job
// file for the scan-management application. No scanner is behind it and no image data
// comes back.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "JobSettings.h"
#include "ScsiEscape.h"
#include "win32/types.h"

namespace qzmgr {

// Sense kinds of SetSense.
constexpr int kSensePaperJam = 2;       // 3/0x80/0x01
constexpr int kSenseFeederEmpty = 3;    // 3/0x80/0x03
constexpr int kSenseInvalidField = 11;  // 5/0x24/0x00

constexpr DWORD kRequestDone = 1;
constexpr DWORD kRequestError = 4;

// The settings file below the local application data folder, its section and key.
constexpr const char* kSettingsFileTail = "\\Omnix\\QZMGRJSONCOM.ini";
constexpr const char* kSettingsSection = "Common";
constexpr const char* kLogModeKey = "LOGMODE";
// The trace folder below the temporary folder, the trace file, and the older log that
// LOGMODE 2 removes.
constexpr const char* kTraceFolderName = "{334B196F-22B8-4633-8D5D-5FBA5B6966B7}\\";
constexpr const char* kTraceFileName = "QZManager_OutputJSON.log";
constexpr const char* kOldLogFileName = "vq-5100QZ_QZManager.log";
// The job file below the common application data folder (process id in hexadecimal).
constexpr const char* kJobFileFormat = "%s\\Melkora\\QzManager\\Application\\Tmp\\QZManager_%x.json";

// Shell folder ids asked of "shell32.dll".
constexpr int kLocalAppDataFolder = 0x1C;
constexpr int kCommonAppDataFolder = 0x23;

// The outcome of asking "shell32.dll" for a special folder.
enum class FolderLookup { Found = 0, NoEntry = 1, NoLibrary = 2, Failed = 3 };
FolderLookup GetSpecialFolder(int folderId, std::string* path);

}  // namespace qzmgr

class CJobScanFunc {
public:
    // Reads the settings file and the trace switch, then sets the job defaults.
    CJobScanFunc();
    ~CJobScanFunc();
    CJobScanFunc(const CJobScanFunc&) = delete;
    CJobScanFunc& operator=(const CJobScanFunc&) = delete;

    // Runs one command; the outcome is in the record's status block. Always 1. The record
    // has been checked by the caller: it names a status block, and data when it has any.
    int CommandExec(const SCSI_ESCAPE_COMMAND& record);
    // Marks the command failed with the sense of `kind` (2, 3 or 11).
    void SetSense(int kind, const SCSI_ESCAPE_COMMAND& record);

    // Builds the job JSON and writes the job file; true when the file was written.
    bool SendTask();

    // Settings and trace.
    bool GetSettingFilePath();
    WORD GetLogMode();
    // Appends one line when tracing is on; false only when the trace file did not open.
    bool WriteTraceLine(const std::string& text);

    const JobSettings& Settings() const { return m_settings; }
    const std::string& LastJson() const { return m_json; }
    WORD LogMode() const { return m_logMode; }
    const std::string& SettingFilePath() const { return m_settingFile; }
    const std::string& TraceFolder() const { return m_traceFolder; }

private:
    using Handler = void (CJobScanFunc::*)(const SCSI_ESCAPE_COMMAND&);

    void Inquiry(const SCSI_ESCAPE_COMMAND& r);
    void TestUnitReady(const SCSI_ESCAPE_COMMAND& r);
    void SetWindow(const SCSI_ESCAPE_COMMAND& r);
    void ReadImage(const SCSI_ESCAPE_COMMAND& r);
    void ReadZeros(const SCSI_ESCAPE_COMMAND& r);
    void ReadNothing(const SCSI_ESCAPE_COMMAND& r);
    void Read87(const SCSI_ESCAPE_COMMAND& r);
    void Send(const SCSI_ESCAPE_COMMAND& r);
    void ModeSelect(const SCSI_ESCAPE_COMMAND& r);
    void ModeSense(const SCSI_ESCAPE_COMMAND& r);
    void Scan(const SCSI_ESCAPE_COMMAND& r);
    void SendDiagnostic(const SCSI_ESCAPE_COMMAND& r);
    void ReceiveDiagnosticResult(const SCSI_ESCAPE_COMMAND& r);
    void ObjectPosition(const SCSI_ESCAPE_COMMAND& r);
    void HardwareStatus(const SCSI_ESCAPE_COMMAND& r);
    void HardwareStatus2(const SCSI_ESCAPE_COMMAND& r);
    void HardwareStatus3(const SCSI_ESCAPE_COMMAND& r);
    void HardwareStatus4(const SCSI_ESCAPE_COMMAND& r);
    void Done(const SCSI_ESCAPE_COMMAND& r);

    // The handler of a command and the name its trace lines carry (null: not traced).
    struct Route {
        Handler handler = nullptr;
        const char* name = nullptr;
        bool ownLineFeed = false;  // the framing texts end with a line feed of their own
    };
    // False for a command this server does not know.
    static bool Dispatch(const SCSI_ESCAPE_COMMAND& r, Route* route);

    JobSettings m_settings;
    std::unique_ptr<std::vector<BYTE>> m_diagnostic;  // the last SEND DIAGNOSTIC's data
    std::string m_settingFile;
    std::string m_traceFolder;
    WORD m_logMode = 0;
    std::string m_json;
};
