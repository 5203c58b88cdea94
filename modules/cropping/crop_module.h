// State of the cropping module: the module-wide settings, log, info word, engine table the
// position drivers call and host primitives bound at load, and the engine switches and words
// of the call running on each thread. A call runs on its caller's thread and keeps what is
// its own there, so that calls from several threads may run at once.
#pragma once

#include <cstdint>
#include <string>

#include "V7kCrpprTQ.h"

// Declares a variable that each thread has its own copy of, defined in one source of the
// module and read by the others and by the test programs. The general-dynamic model is the
// one the module's position-independent code uses anyway; naming it keeps programs built as
// executables (the tests) on it too. Under the null check of the undefined-behaviour
// sanitizer, GCC otherwise tests the variable's address by the flags of an
// `add x@gottpoff(%rip)` that the linker rewrites into a `lea` (no flags) when it links the
// variable into the executable: the check then reads the flags of the comparison before it
// and reports a null address that is not there.
#define CROP_THREAD_STATE extern thread_local __attribute__((tls_model("global-dynamic")))

namespace crop {

constexpr double kPi = 3.141592654;

struct Settings {
    int32_t LogMode = 0;
    int32_t LogMax = 1;
    int32_t DoGetDoc2 = 1;
    int32_t DoModLine = 1;
    int32_t DoYokosuji = 1;
    int32_t DoRecieptCrop = 1;
    int32_t ChippedLength = 5;
    int32_t NonSepDocPosMode = 0;
    int32_t IsOldOskel = 0;
    int32_t CheckThickPaperTh = 10;
    int32_t CheckThickPaperBGTh = 185;
    int32_t CheckThickPaperLength = 10160;
    int32_t YokoSujiPos[5] = {0, 0, 0, 0, 0};
    int32_t IsShineLengthThFront = 8;
    int32_t IsShineGradThFront = 19;
    int32_t IsShineAveMinFront = 215;
    int32_t IsShineAveMaxFront = 236;
    int32_t SecondEdgePosFront = 25;
    int32_t IsShineLengthThBack = 10;
    int32_t IsShineGradThBack = 21;
    int32_t IsShineAveMinBack = 210;
    int32_t IsShineAveMaxBack = 230;
    int32_t SecondEdgePosBack = 30;
};
extern Settings g_settings;

// Engine switches and words of one call, set by the call (drivers first, then the engine):
// each thread has its own. InfoFlags is the call's own info word; the module's word, which
// V7kGetInfo reports, follows it (NoteInfo, PublishInfo).
struct EngineState {
    int32_t T3360Mode = 0;
    int32_t MiniImageMode = 0;
    int32_t UseEdgeCentre = 0;
    int32_t AdaptTopWindow = 0;
    int32_t ConfirmSideEdges = 0;
    int32_t ReceiptMode = 0;
    int32_t StrongTopLine = 0;
    int32_t PeakRhoTol = 0;
    int32_t EdgeTol2mm = 0;
    uint32_t InfoFlags = 0;
};
CROP_THREAD_STATE EngineState g_state;

// The module's info word: how the last position call went. A position call clears it with
// its own word, each bit the call notes shows in it, and the call's whole word is written
// again as it returns, so that with calls on several threads it tells of the last to end.
void NoteInfo(uint32_t bits);  // into the call's word, then the module's
void PublishInfo();            // the call's word as the module's
uint32_t ModuleInfo();

// The search engine and the cut, reached through one table so that each can be built and
// tested apart. Every entry is set; entries not built yet answer as a search that finds
// nothing.
struct EngineTable {
    int (*GetDocPos)(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result, int thickPaper,
                     int shineSide);
    int (*GetDocPos2)(ImageRecord* full, ImageRecord* reduced, ScanInfo* scan, DocPosition* result, int thickPaper);
    int (*GetDocPosNonSepareteMode)(ImageRecord* reduced, ImageRecord* full, ScanInfo* scan, DocPosition* result);
    int (*GetDocProcArea)(ImageRecord* reduced, ScanInfo* scan, DocProcArea* areas);
    void (*SortDocProcArea)(DocProcArea* areas);  // orders the kept areas in place
    int (*T3360_GetMiniImg)(const ImageRecord* source, ImageRecord* output);
    int (*CropImg)(ImageRecord* source, CropParam* position, ImageRecord* destination);
    int (*CropImg2)(ImageRecord* source, CropParam* position, ImageRecord* destination);
    void (*GetCropPrm2)(ImageRecord* source, CropParam* position, ImageRecord* output);
};
extern EngineTable g_engine;
void ResetEngineTable();  // back to the defaults

// The host's primitives (O9ipShare, by ordinal), bound at load; null when missing.
struct ShareRect32 {
    int32_t x, y, width, height;
};
using RotateCropFn = int (*)(const unsigned char*, int32_t, int32_t, int32_t, ShareRect32, unsigned char*, int32_t,
                             ShareRect32, double, double, double, int32_t);
struct SharePrimitives {
    void* module = nullptr;
    int (*ShareInit)() = nullptr;
    RotateCropFn ShareRotateCrop24 = nullptr;
    RotateCropFn ShareRotateCrop = nullptr;
};
extern SharePrimitives g_share;

// Load-time work: bind the host library, read the settings for the module file at
// modulePath (Windows spelling; empty when the module was not found). Detach frees the
// sine/cosine table.
void AttachModule(const std::string& modulePath, bool bindShare);
void DetachModule();

// ---- position drivers and the adjust step ----
// Single document: result in engine form, corners of the caller's image.
int SingleDocDriver(ImageRecord* image, ScanInfo* scan, DocPosition* result);
// Several documents: corners in engine form (the export's adjust loop converts them).
int MultiDocDriver(ImageRecord* image, ScanInfo* scan, MultiCropParam* result);
// Engine form in, row form out; 0, or -4 with the check on and the result under 20 mm.
int AdjustDocPos(const ImageRecord* image, DocPosition* position, int mode, bool check);

// ---- settings and log ----
// 1 when the ini path was built and the keys read, 0 when the built-in values stay.
int LoadSettings(const std::string& modulePath);
const std::string& ModuleFolder();  // drive and folder of the module, ends in '\'; empty if unknown
const std::string& LogFolder();     // ModuleFolder() + "IPLog\"
uint32_t NowMs();
bool BlocksOn();  // LogMode > 0 and LogMax neither 0 nor above 100

int WritePosInputBlock(const ImageRecord* image, const ScanInfo* scan, int adjustMode /* -1: no mode line */);
int WritePosOutputBlock(int code, const DocPosition* result);
int WriteMultiOutputBlock(int code, const MultiCropParam* result);
int WriteCropInputBlock(const char* header, const CropParam* position, bool modeLine);
int WriteCropOutputBlock(int code, const ImageRecord* output /* null: no size lines */);
int WriteFreeBlock();
int WriteIppLog(double skew, double xShift, double yShift, int width, int height);
int WriteStepLog(const char* tag, const char* sourcePath, int line, const char* message);
int DumpImage(const ImageRecord* image, const std::string& winPath);
int DumpDebugImage(const ImageRecord* image, const char* name);  // writes nothing

}  // namespace crop

// Step lines are written only at LogMode 3 and above.
#define CROP_STEP(tag, message)                                                                     \
    do {                                                                                            \
        if (crop::g_settings.LogMode > 2) crop::WriteStepLog(tag, __FILE__, __LINE__, message);     \
    } while (0)
