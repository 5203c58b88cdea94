// Fuzz target: the bytes as a demo-mode recording, read by the player and answered to a
// fixed run of application triplets (capabilities, vendor records, image transfers).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DemoLog.h"
#include "DemoPlay.h"
#include "win32/clock.h"
#include "win32/memory.h"
#include "win32/paths.h"

#ifndef FUZZ_LOG_MASK
#define FUZZ_LOG_MASK 5
#endif

namespace {

std::string g_folder;  // Linux spelling
std::string g_winFolder;

void write(const std::string& path, const void* data, size_t size) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
}

const char kSeed[] =
    "240102030405006\tStart\t1.1.0.1\t7\t1\t0\t2\t1\tapp\t2\t4\t3\tM\tF\tP\r\n"
    "240102030405006\t0\t1\t32772\t6\t42\t0\t0\t1\r\n"
    "240102030405006\t0\t1\t1\t1\t4101\t3\t4\t2\t4098\t4101\r\n"
    "240102030405006\t0\t1\t1\t1\t4098\t4\t6\t2\t0\t0\t1\t0\r\n"
    "240102030405006\t0\t1\t1\t1\t4376\t6\t7\t0\t75\t0\t600\t0\t1\t0\t300\t0\t300\r\n"
    "240102030405006\t0\t1\t1\t1\t4132\t5\t12\tSERIAL\r\n"
    "240102030405006\t0\t1\t32795\t1\t6\ta.dat\t3\r\n"
    "240102030405006\t0\t1\t32786\t1\t4\ta.dat\r\n"
    "240102030405006\t0\t1\t32771\t1\t1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16\t17\tTEXT\r\n"
    "240102030405006\t0\t2\t257\t1\t0\t200\t0\t200\t1700\t2200\t1\t8\t0\t0\t0\t0\t0\t0\t0\t8\t0\t0\t0\r\n"
    "240102030405006\t0\t2\t4354\t1\t2\t4609\t8\t1\t0\t1\t2\t3\t4\t5\t6\t7\t8\t4610\t9\t1\t0\ttext\r\n"
    "240102030405006\t0\t2\t259\t1\t0\t100\t800\t40\t0\t0\t0\t8\ta.dat\r\n"
    "240102030405006\t6\t2\t259\t1\t0\t100\t800\t40\t0\t0\t0\t8\t\r\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // A folder under the platform root: few neighbours, so looking up a missing data file
    // in any letter case stays cheap.
    g_winFolder = "C:\\DemoRecordingFuzz";
    g_folder = plat::map_path(g_winFolder);
    std::filesystem::create_directories(g_folder);
    write(g_folder + "/a.dat", "ABCDEFGHIJ", 10);
    plat::clock_set_virtual(true);
    qmprofile::CMyLog::SetLogFolder(g_winFolder);
    qmprofile::CMyLog::SetMask(FUZZ_LOG_MASK);
    if (const char* dir = std::getenv("FUZZ_SEEDS")) write(std::string(dir) + "/session.dat", kSeed, sizeof(kSeed) - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Names of devices would make a data-file read wait on them; a recording holds none.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find("dev") != std::string::npos || text.find("proc") != std::string::npos) return 0;
    write(g_folder + "/rec.dat", data, size);
    CDemoMode::CPlay play;
    play.Configure(42, 101, g_winFolder, g_winFolder + "\\rec.dat");
    TW_IDENTITY app{}, ds{};
    play.Entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &ds);
    for (TW_UINT16 capId : {0x1005, 0x1002, 0x1118, 0x1024, 0x1110, 0x1111, 0x0001}) {
        for (TW_UINT16 msg : {MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
            TW_CAPABILITY cap{capId, 0, nullptr};
            if (play.Entry(&app, DG_CONTROL, DAT_CAPABILITY, msg, &cap) == TWRC_SUCCESS && cap.hContainer)
                GlobalFree(cap.hContainer);
        }
        TW_HANDLE h = GlobalAlloc(GHND, sizeof(TW_ONEVALUE));
        TW_CAPABILITY set{capId, TWON_ONEVALUE, h};
        play.Entry(&app, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &set);
        GlobalFree(h);
    }
    TW_UINT8 block[300];
    TW_UINT16 vpdSize = sizeof(block);
    TW_EXT_INQUIRYVPD vpd{&vpdSize, block, 0};
    play.Entry(&app, DG_CONTROL, DAT_EXT_INQUIRYVPD, MSG_GET, &vpd);
    TW_EXT_EEPROMDATA rom{sizeof(block), block};
    play.Entry(&app, DG_CONTROL, DAT_EXT_EEPROMDATA, MSG_GET, &rom);
    const TW_UINT16 records[] = {DAT_INQUIRY, DAT_EXT_INQUIRY2, DAT_EXT_ENDORSER, DAT_EXT_ENDORSER32, DAT_EXT_HWSTATUS,
                                 DAT_EXT_INTERNALERROR, DAT_EXT_DEVICEINFO, DAT_EXT_OPTIONSCANNERINFO,
                                 DAT_SETUPMEMXFER, DAT_PENDINGXFERS, DAT_STATUS};
    for (TW_UINT16 dat : records) play.Entry(&app, DG_CONTROL, dat, MSG_GET, block);
    TW_IMAGEINFO info{};
    play.Entry(&app, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    struct {
        TW_UINT32 NumInfos = 2;
        TW_INFO Info[2] = {};
    } ext;
    ext.Info[0].InfoID = 0x1201;
    ext.Info[1].InfoID = 0x1202;
    play.Entry(&app, DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET, &ext);
    for (TW_INFO& i : ext.Info)
        if ((i.ItemType == TWTY_FRAME || (i.ItemType >= TWTY_STR32 && i.ItemType <= TWTY_STR255)) && i.Item)
            GlobalFree(reinterpret_cast<TW_HANDLE>(i.Item));
    std::vector<TW_UINT8> buffer(8);
    for (int i = 0; i < 4; ++i) {
        TW_IMAGEMEMXFER x{};
        x.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        x.Memory.TheMem = buffer.data();
        play.Entry(&app, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
    }
    return 0;
}
