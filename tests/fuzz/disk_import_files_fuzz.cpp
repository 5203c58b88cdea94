// Fuzz targets of the disk-import file side. disk_import_loaders_fuzz: arbitrary bytes as
// the current import file (BMP, JPEG, TIFF and the GDI+ path are chosen by the first bytes),
// loaded with the bit depth and filter the first input byte picks. disk_import_list_fuzz:
// arbitrary bytes as a list file and as a companion file. The core lives on from one input
// to the next, as in the driver's process.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "DiskImportCore.h"
#include "DiskImportFiles.h"

namespace {

std::string Folder() {
    const char* root = getenv("SCANSUITE_ROOT");
    return std::string(root ? root : "/tmp") + "/diskimport-fuzz-" + std::to_string(getpid());
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
    if (FILE* f = fopen(path.c_str(), "wb")) {
        if (size) fwrite(data, 1, size, f);
        fclose(f);
    }
}

void Seed(int n, const std::string& bytes) {
    const char* folder = getenv("FUZZ_SEEDS");
    if (!folder) return;
    Write(std::string(folder) + "/seed" + std::to_string(n), reinterpret_cast<const uint8_t*>(bytes.data()),
          bytes.size());
}

CDiskImport::CCore& Core() {
    if (!CDiskImport::TheCore()) {
        TW_STATUS status{};
        TW_IDENTITY app{};
        CDiskImport::ExtraModeEntry(&app, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
        CDiskImport::TheCore()->m_errorMode = 3;  // every failure skips the file without a box
        mkdir(Folder().c_str(), 0777);
    }
    return *CDiskImport::TheCore();
}

CDiskImport::CSupply& Supply() { return dynamic_cast<CDiskImport::CSupply&>(Core().Supply()); }

}  // namespace

#ifdef DISK_IMPORT_LOADERS
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A 2x1 24-bit BMP, a JPEG start without APP0, a little-endian TIFF header.
    Seed(0, std::string("\x04" "BM\x3e\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x02\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0"
                        "\x08\0\0\0\x23\x2e\0\0\x23\x2e\0\0\0\0\0\0\0\0\0\0\x10\x20\x30\x40\x50\x60\0\0", 63));
    Seed(1, std::string("\x01\xFF\xD8\xFF\xDB\0\x43\0", 8) + std::string(64, '\x10') + "\xFF\xD9");
    Seed(2, std::string("\x02II*\0\x08\0\0\0\x01\0\x00\x01\x03\0\x01\0\0\0\x01\0\0\0\0\0\0\0", 27));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CDiskImport::CCore& core = Core();
    core.m_bitDepth = (data[0] & 1) ? 8 : 24;
    core.m_filter = (data[0] >> 1) % 6;
    const std::string path = Folder() + "/page.img";
    Write(path, data + 1, size - 1);
    core.m_currentImagePath = path;
    core.m_companionPath.clear();
    CDiskImport::CSupply& s = Supply();
    // Every page of a multi-page file, then the transfer of the last one.
    for (int page = 0; page < 4; ++page) {
        s.LoadImageFile();
        if (s.PagesRemaining() == 0) break;
    }
    core.ReleasePage();
    return 0;
}
#endif

#ifdef DISK_IMPORT_LIST
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Seed(0, std::string("\x20h\n\"a.bmp\",\"front\",\"1\",\"a.dat\"\n\"b\",\"back\",\"0\",\"c\"\n") +
                std::string(59, '\x01'));
    return 0;
}

// The first byte tells how many of the following bytes are the list file; the rest is the
// companion file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    CDiskImport::CCore& core = Core();
    size_t listSize = data[0];
    if (listSize > size - 1) listSize = size - 1;
    const std::string folder = Folder();
    Write(folder + "/list.csv", data + 1, listSize);
    Write(folder + "/a.bmp", data, 0);
    Write(folder + "/a.dat", data + 1 + listSize, size - 1 - listSize);
    core.ClearFileList();
    core.m_importPath = folder + "/list.csv";
    CDiskImport::CSupply& s = Supply();
    s.ReadImageListFile();
    core.m_companionPath = folder + "/a.dat";
    s.ReadCompanionRecord();
    const std::string text(reinterpret_cast<const char*>(data + 1), listSize);
    CDiskImport::ListLine line;
    CDiskImport::ParseImageListLine(text, &line);
    core.ClearFileList();
    return 0;
}
#endif
