// The module's own supply: the file list and the watched folder, the image loaders, what
// happens to a file after its import or when it fails (boxes, daily log), and the image
// triplets that hand the loaded pages to the driver. Internal to the module; tests reach
// its state through the core's supply.
#pragma once

#include <cstdarg>
#include <list>
#include <set>
#include <string>

#include "DiskImportCore.h"
#include "DiskImportPipe.h"
#include "DiskImportSupply.h"
#include "win32/types.h"

namespace CDiskImport {

// Scan values of a page, from the first 59 bytes of its companion file (big-endian there).
struct CompanionRecord {
    DWORD value1 = 0, value2 = 0, value3 = 0, value4 = 0;
    BYTE value16 = 0;
    WORD xResolution = 0, yResolution = 0;
    DWORD value5 = 0, value6 = 0;
    WORD value7 = 0;
    DWORD value8 = 0;
    BYTE value56 = 0;
};
constexpr size_t kCompanionSize = 59;
// Decodes the first 59 bytes (missing bytes count as 0).
CompanionRecord DecodeCompanion(const BYTE* bytes, size_t size);

// One list-file line: false for a line without its commas or quotes.
struct ListLine {
    std::string image, side, mark, companion;
};
bool ParseImageListLine(const std::string& line, ListLine* out);

// Kinds of the current file.
enum FileKind { kKindNone = 0, kKindBmp = 1, kKindJpeg = 2, kKindTiff = 3, kKindPdf = 4 };

// Strings of the language module, else the English ones built in; empty when none has it.
std::string LoadText(UINT id);

// Answers of the error box.
enum BoxButton { kButtonStop = 1, kButtonRetry = 2, kButtonMove = 4, kButtonIgnore = 8 };

class CSupply : public ISupply {
public:
    explicit CSupply(CCore& core);
    ~CSupply() override;

    // ---- ISupply ----
    void LoadNextImageFileDynamicStop() override;
    TW_UINT16 ReadImageListFile() override;
    TW_UINT16 LoadNextImageFileDynamic() override;
    TW_UINT32 PagesRemaining() override;
    TW_UINT16 DispatchImageEvent(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) override;
    TW_UINT16 WriteTaskFile(const char* path, TW_UINT16* condition) override;
    void ClosePipe() override;

    // ---- File list and watched folder ----
    TW_UINT16 LoadNextImageFile();
    TW_UINT16 ReadCompanionRecord();
    bool AcceptFileName(const std::string& baseName) const;
    bool CreateWatchFolderThread();
    void TargetFileNameBufferListThread();
    void TargetFileNameListThread();

    // ---- Loaders ----
    TW_UINT16 LoadImageFile();
    TW_UINT16 OpenImageFile(HANDLE* file);
    TW_UINT16 LoadImageFileBmp(HANDLE file, const char* path);
    TW_UINT16 LoadImageFileJpg(HANDLE file);
    TW_UINT16 LoadImageFileGDI();
    TW_UINT16 LoadImageFileTif();
    TW_UINT16 LoadImageFilePdf();
    static void* MyMalloc(size_t size);

    // ---- PDF converter ----
    // 0 when a connected converter runs, else a result code.
    TW_UINT16 ConvertPdfExec();
    static std::string GetTVCaptureInstallPath();
    TW_UINT16 ConvertPdfAddEnvPath();
    TW_UINT16 ConvertPdfRequest();
    // 0 (a page path, or none when the converter has no further page), 1, 9 or 6105.
    TW_UINT16 ConvertPdfRecvPage(std::string* path);

    // ---- Task file ----
    // How the path of the speed setting's ini resolves (a name without a folder lies in
    // the Windows folder, as the profile functions take it).
    static std::string SpeedSettingIni();

    // ---- After import and errors ----
    TW_UINT16 ShowMessage(UINT n, bool retry, bool skippable, bool move, const char* format, ...)
        __attribute__((format(printf, 6, 7)));
    TW_UINT16 ShowFileError(DWORD error, bool folder, bool rename, const std::string& path);
    void WriteDailyLog(UINT id, ...);
    TW_UINT16 AfterImport();
    TW_UINT16 RenameImportedFile();
    TW_UINT16 RenameWithRetry(const std::string& newPath);
    TW_UINT16 MoveImportedFile(bool toException, const std::string& target, const std::string& source);
    TW_UINT16 MoveToExceptionFolder();
    // The box itself: text, button mask and exception folder; the button pressed.
    int ShowBox(const std::string& text, int buttons);

    // ---- Image triplets ----
    TW_UINT16 ImageInfo(pTW_IMAGEINFO info);
    TW_UINT16 ImageMemXfer(pTW_IMAGEMEMXFER xfer);
    TW_UINT16 ExtImageInfo(pTW_EXTIMAGEINFO info);

    CCore& m_core;
    CompanionRecord m_companion;
    FileKind m_kind = kKindNone;
    TW_UINT32 m_pageCount = 0;      // pages of the current file known so far
    TW_UINT32 m_nextPageIndex = 0;  // 0-based
    TW_UINT32 m_filePageNumber = 0; // 1-based, for the success log line
    std::string m_pdfPagePath;      // the converter's page bitmaps (filled by the converter)
    std::string m_pdfNextPagePath;
    std::string m_pdfPrefix;        // where the converter puts the pages of this request
    CMyNamedPipe m_pipe;
    std::string m_savedPath;        // "Path" while the converter starts
    bool m_pathSaved = false;
    std::string m_newPath;          // of the last rename or move
    bool m_movedToException = false;
    ULONGLONG m_waitStart = 0;      // 0: clear
    std::set<UINT> m_suppressed;    // box numbers answered "skip" without a box

private:
    bool FileListEmpty();
    void ClearNotificationQueue();
    TW_UINT16 LoadImageFileTifNormal(void* tif);
    TW_UINT16 LoadImageFileTifPalette(void* tif);
    TW_UINT16 LoadImageFileTifOldJpg(void* tif);
    bool StorePage(BYTE* data, TW_UINT32 size, TW_UINT32 width, TW_UINT32 height, TW_UINT32 bits, TW_UINT32 dpi);

    HANDLE m_directory = nullptr;  // INVALID_HANDLE_VALUE-free: null when not open
    HANDLE m_notifyThread = nullptr;
    HANDLE m_listThread = nullptr;
    // The generation each thread runs under, taken by the starter before the thread exists:
    // a stop that comes before a new thread gets going still ends it.
    LONG m_notifyGeneration = 0;
    LONG m_listGeneration = 0;
    std::list<BYTE*> m_notifications;  // guarded by the core's queue lock
};


}  // namespace CDiskImport
