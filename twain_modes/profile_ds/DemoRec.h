// The demo-mode recorder: it appends each recorded triplet, with its result and its data,
// to the recording file as one text line, and writes the data blocks a triplet carries
// into data files beside the data source. The replay reads the same format back.
#pragma once

#include <cstdint>
#include <string>

#include "twain/twain.h"
#include "win32/types.h"

namespace CDemoMode {

// "yymmddhhmmssmmm" of a local time, the prefix of every recording line.
std::string LineTime(const SYSTEMTIME& t);

class CRec {
public:
    // What the mode check hands over.
    void Configure(TW_UINT16 scannerId, TW_UINT16 numOfSameScanners, const std::string& dsFolder,
                   const std::string& recordingPath);
    const std::string& DsFolder() const { return m_dsFolder; }
    const std::string& RecordingPath() const { return m_path; }
    bool Started() const { return m_started; }

    // Appends one line (the text cut at 4095 characters, one trailing "\n" removed):
    // DM_RC_SUCCESS or DM_RC_ERR_WRITE.
    TW_UINT16 Write(const std::string& text);
    // Writes one data file into the DS folder; the file name (without folder) goes to `name`,
    // empty on failure (DM_RC_ERR_WRITE).
    TW_UINT16 WriteData(const void* block, uint32_t size, const char* namePart, std::string& name);

    // The recording text of a triplet's data; data blocks it names are written on the way.
    std::string ConvPDATA(TW_UINT16 DAT, TW_MEMREF pData);

    // Records one call routed to the driver: returns the driver's result.
    TW_UINT16 Record(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData,
                     DSENTRYPROC driverEntry);
    // The relay given to the driver in place of the manager's entry.
    TW_UINT16 Relay(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                    TW_MEMREF pData);
    DSMENTRYPROC SavedManagerEntry() const { return m_managerEntry; }
    DSENTRYPROC LastDriverEntry() const { return m_driverEntry; }

    static void DS_Entry_Precare(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

private:
    std::string StartLine(const TW_IDENTITY* app) const;
    std::string TripletLine(TW_UINT16 rc, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF pData);

    bool m_started = false;
    TW_UINT16 m_scannerId = 0;
    TW_UINT16 m_numOfSameScanners = 0;
    std::string m_dsFolder;
    std::string m_path;
    uint32_t m_counter = 0;
    DSENTRYPROC m_driverEntry = nullptr;
    DSMENTRYPROC m_managerEntry = nullptr;
};

// The relay entry handed to the driver; it forwards to the process's recorder.
TW_UINT16 WINAPI RelayEntry(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                            TW_MEMREF pData);

}  // namespace CDemoMode
