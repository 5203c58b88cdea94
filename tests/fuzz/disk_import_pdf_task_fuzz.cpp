// Fuzz targets of the disk-import converter pipe and task file. disk_import_pipe_fuzz:
// arbitrary bytes as what the converter sends, read as lines, as page answers and as the
// look-ahead of a PDF. disk_import_task_fuzz: arbitrary bytes as the task template, with
// capability values the first bytes pick. The core lives on from one input to the next.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskImportCore.h"
#include "DiskImportFiles.h"
#include "win32/files.h"
#include "win32/handles.h"

namespace {

std::string Folder() {
    const char* root = getenv("SCANSUITE_ROOT");
    return std::string(root ? root : "/tmp") + "/diskimport-pdf-fuzz-" + std::to_string(getpid());
}

void Write(const std::string& path, const void* data, size_t size) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        if (size) fwrite(data, 1, size, f);
        fclose(f);
    }
}

void Seed(int n, const std::string& bytes) {
    if (const char* folder = getenv("FUZZ_SEEDS"))
        Write(std::string(folder) + "/seed" + std::to_string(n), bytes.data(), bytes.size());
}

CDiskImport::CCore& Core() {
    if (!CDiskImport::TheCore()) {
        TW_STATUS status{};
        TW_IDENTITY app{};
        CDiskImport::ExtraModeEntry(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        CDiskImport::TheCore()->m_errorMode = 3;  // failures skip without a box
        mkdir(Folder().c_str(), 0777);
        CDiskImport::SetModuleFolder(Folder());
    }
    return *CDiskImport::TheCore();
}

CDiskImport::CSupply& Supply() { return dynamic_cast<CDiskImport::CSupply&>(Core().Supply()); }

}  // namespace

#ifdef DISK_IMPORT_PIPE
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Seed(0, std::string("\x01") + "00005ERR 000020BMP C:\\Temp\\pfx_1.bmp00005ERR 0");
    Seed(1, std::string("\x00") + "00003OK!00005ERR 305000" + std::string(40, 'x'));
    Seed(2, std::string("\x02") + "00020BMP C:\\Temp\\pfx_2.bmp00006ERR 12");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 60000) return 0;  // the whole input fits the socket's buffer
    CDiskImport::CSupply& s = Supply();
    if (s.m_pipe.OpenServer() != 0) return 0;
    HANDLE client = CreateFileA(("\\\\.\\pipe\\" + s.m_pipe.Name()).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (client == INVALID_HANDLE_VALUE || s.m_pipe.WaitClient() != 0) return 0;
    DWORD n = 0;
    WriteFile(client, data + 1, DWORD(size - 1), &n, nullptr);
    CloseHandle(client);  // the module reads what was sent, then the end
    s.m_pdfPrefix = "C:\\Temp\\pfx";
    std::string text;
    for (int i = 0; i < 64 && s.m_pipe.IsOpen(); ++i) {
        if (data[0] % 3 == 0) {
            if (s.m_pipe.RecvLine(&text) < 0) break;
        } else if (data[0] % 3 == 1) {
            if (s.ConvertPdfRecvPage(&text) != 0 || text.empty()) break;
        } else {
            s.m_pdfNextPagePath = "C:\\Temp\\pfx_0.bmp";  // a page that is not there
            s.m_nextPageIndex = 1;
            if (s.LoadImageFilePdf() != 0 && !s.m_pipe.IsOpen()) break;
        }
    }
    s.m_pdfNextPagePath.clear();
    s.m_pdfPagePath.clear();
    s.m_nextPageIndex = 0;
    s.m_pageCount = 0;
    s.ClosePipe();
    Core().ReleasePage();
    return 0;
}
#endif

#ifdef DISK_IMPORT_TASK
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Seed(0, std::string(8, '\0') +
                "{\"actions\":{\"streams\":{\"sources\":{\"pixelFormats\":{\"attributes\":[{\"attribute\":\"width\","
                "\"values\":{\"value\":\"0\"}}]},\"feedControls\":{\"prePick\":{\"attributes\":[]},\"background\":{"
                "\"attributes\":[]},\"doubleFeed\":{\"attributes\":[]},\"paperProtection\":{\"attributes\":[]},"
                "\"numberOfSheets\":{\"attributes\":[{\"attribute\":\"sheetCounts\"}]}},\"readControls\":{"
                "\"imageCacheMode\":{\"attributes\":[]}},\"docAnnotation\":{\"verticalLine\":{\"attributes\":[]},"
                "\"blankPageSkip\":{\"attributes\":[]}},\"devControls\":{\"frontAndBackNeeded\":{\"attributes\":[]}}}}}}");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    CDiskImport::CCore& c = Core();
    c.m_pixelType = data[0] & 3;
    c.m_duplexEnabled = data[0] >> 7;
    c.m_feedSideOrder = data[1] & 3;
    c.m_autoBorderDetection = data[1] >> 7;
    c.m_cropPriority = data[2] & 3;
    c.m_overUnderCrop = (data[2] >> 2) & 3;
    c.m_overUnderCropSize = data[3];
    c.m_lengthDetection = data[4] & 15;
    c.m_doubleFeedControl = data[4] >> 4;
    c.m_xferCount = TW_INT16(int8_t(data[5]));
    c.m_frame.left = data[6] / 16.0;
    c.m_frame.width = data[7] / 16.0;
    c.m_paperWidth = data[7] / 8.0;
    Write(Folder() + "/SampleFile_ScannerSettingInfo.json", data + 8, size - 8);
    TW_UINT16 condition = 0;
    Supply().WriteTaskFile((Folder() + "/task.json").c_str(), &condition);
    return 0;
}
#endif
