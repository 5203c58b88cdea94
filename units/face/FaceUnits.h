// The plug-in O9ipOpenSource: the units "Face-Judge" (looks for a face on each page with
// OpenCV's Haar cascades and records the outcome in the page info) and
// "Front-Back-Switch" (pairs the two pages of a duplex sheet and, when only the back shows
// a face, exchanges the images and page parameters so that the face side becomes the
// front). The exported O9ipIpunitInit is defined by the plug-in file; these are the bodies.
#pragma once

#include <cstdint>
#include <string>

#include "ImageRecord.h"
#include "O9ipIpunit.h"
#include "unit_module.h"

namespace faceunit {

extern ipunit::UnitModule g_module;

struct Settings {
    int FrontBackSwitchEN = 0;
    int minNeighbors = 10;
    int EnableSizeLimit = 0;
    int EnableRetry = 0;
    // How long a page of a duplex pair waits for its partner, milliseconds.
    int DuplexWaitTimeout = 5000;
};
const Settings& CurrentSettings();

int32_t IpunitInit(IpunitInfo* info);
int32_t O9ipIpunitProcess_FaceJudge(O9ipUnit unit, O9ipPage page, const void* pipeline, const void* stream);
int32_t O9ipIpunitProcess_FrontBackSwitch(O9ipUnit unit, O9ipPage page, const void* pipeline, const void* stream);
int32_t O9ipIpunitTerminate_OpenSource();

// The plug-in file's load (the settings file is read on the first) and unload.
void AttachModule(const std::string& modulePath);
void DetachModule();
int SelfLoads();  // extra loads of the plug-in's own file so far
// Back to the state of a fresh load: module record, settings, first-initialisation log line,
// load count and detector. The extra loads of the plug-in's own file stay mapped.
void ResetModule();

// The detector. 0 when detection ran (found tells the outcome), 1 when it could not run.
class FaceDetector {
public:
    virtual ~FaceDetector() = default;
    virtual int FaceDetection(const ImageRecord& image, int minNeighbors, bool* found) = 0;
    virtual int FaceDetectionPrecision(const ImageRecord& image, int retry, bool* found, double* certainty,
                                       int* cascadeNo) = 0;
};
// The OpenCV detector over the cascades in the plug-in's "xml" folder.
FaceDetector& OpenCvDetector();
// Replaces the detector (null: OpenCV's again).
void SetDetector(FaceDetector* detector);

// Shared by the units.
bool UnitSwitchOn(O9ipUnit unit, const void* stream);
}  // namespace faceunit
