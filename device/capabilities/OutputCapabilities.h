// How the image leaves the scanner and the driver: hardware compression and its JPEG
// control, the quantization table, the high-definition output settings, the image cache
// mode, and multi-image output with the split image that excludes it.
#pragma once

#include "capabilities/Capability.h"
#include "capabilities/DeviceCapabilities.h"
#include "capabilities/ImageQualityCapabilities.h"

namespace vq {

class CCapExtHWCompression : public CEnumChoiceCapability {
public:
    CCapExtHWCompression();
};

// Reports a refused value with return code 2 and no condition code.
class CCapExtJPEGCompressionControl : public CEnumChoiceCapability {
public:
    CCapExtJPEGCompressionControl();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

class CICapExtQTable : public CGatedEnumCapability {
public:
    CICapExtQTable();
};

class CIcapExtHdJpegCompression : public CModelOneValueCapability {
public:
    CIcapExtHdJpegCompression();
    explicit CIcapExtHdJpegCompression(const DWORD* record);
};

class CIcapExtHdAutoDiscardBlankPagesMode : public CModelOneValueCapability {
public:
    CIcapExtHdAutoDiscardBlankPagesMode();
    explicit CIcapExtHdAutoDiscardBlankPagesMode(const DWORD* record);
};

class CIcapExtHdThumbnailQuality : public CModelOneValueCapability {
public:
    CIcapExtHdThumbnailQuality();
    explicit CIcapExtHdThumbnailQuality(const DWORD* record);
};

// The cache mode: the application's values 3 and 5 stand for the modes 4 and 3, and
// model 82 offers the modes its record lists.
class CIcapExtCacheMode : public CGatedEnumCapability {
public:
    CIcapExtCacheMode();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;

private:
    void FollowRecord();
};

class CIcapExtMultiImageMode : public CTwoFormBoolCapability {
public:
    CIcapExtMultiImageMode();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;
};

class CIcapExtMultiImageSetting : public CGatedEnumCapability {
public:
    CIcapExtMultiImageSetting();
    TW_UINT16 SetContainer(pTW_CAPABILITY cap) override;
};

class CIcapExtSplitImage : public CEnumChoiceCapability {
public:
    CIcapExtSplitImage();
    void CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) override;

protected:
    bool Offered() const override;
};

extern CCapExtHWCompression g_CapExtHWCompression;
extern CCapExtJPEGCompressionControl g_CapExtJPEGCompressionControl;
extern CICapExtQTable g_ICapExtQTable;
extern CIcapExtHdJpegCompression g_IcapExtHdJpegCompression;
extern CIcapExtHdAutoDiscardBlankPagesMode g_IcapExtHdAutoDiscardBlankPagesMode;
extern CIcapExtHdThumbnailQuality g_IcapExtHdThumbnailQuality;
extern CIcapExtCacheMode g_IcapExtCacheMode;
extern CIcapExtMultiImageMode g_IcapExtMultiImageMode;
extern CIcapExtMultiImageSetting g_IcapExtMultiImageSetting;
extern CIcapExtSplitImage g_IcapExtSplitImage;

}  // namespace vq
