/*
 * Presents a resolution as a scale factor. The resolution object holds the real value, so a scale
 * set here moves the resolution and a scale asked for is computed from it. CapsOperation picks one
 * of three sources: the resolution's list, a range rebuilt from the resolution's range, or, in
 * driver setting mode, a packed range record kept here. That record and its limits stay zero until
 * ResetDriverMode fills them, so a reset has to come before a range is answered or set in that
 * mode. Sets and resets split the same way into a normal and a driver mode variant.
 */
#include "capabilities/ScalingCapabilities.h"

#include <cmath>
#include <cstring>

#include "DeviceDescription.h"
#include "capabilities/ResolutionCapabilities.h"
#include "capabilities/ScannerRecord.h"

namespace vq {

// The resolutions these bind to are globals too, and C++ does not fix the construction order
// across source files. The constructor therefore only keeps the reference and must not call
// anything on it.
CIcapXScaling g_IcapXScaling;
CIcapYScaling g_IcapYScaling;

namespace {

// Range answers are a little above the resolution's own scale, as applications have seen
// them so far.
constexpr double kRangeScaleOffset = 0.009;

// The value passes through a float, whose 24 significant bits hold the full 1/65536 step of a
// FIX32 only below 256.
TW_UINT32 Fix(double v) { return FloatToFix32(static_cast<float>(v)); }

TW_RANGE ToRangeRecord(const RangeBlock& r) {
    TW_RANGE out{};
    out.ItemType = TWTY_FIX32;
    out.MinValue = Fix(r.dMin);
    out.MaxValue = Fix(r.dMax);
    out.StepSize = Fix(r.dStep);
    out.DefaultValue = Fix(r.dDefault);
    out.CurrentValue = Fix(r.dCurrent);
    return out;
}

bool ResetAnswersOneValue() { return HasComplianceFlag(kComplianceResetOneValue); }

}  // namespace

CScalingCapability::CScalingCapability(CResolutionCapability& resolution)
    : CCapability(kKindEnumeration), m_Resolution(resolution) {
    m_CurEnum.ItemType = m_DefEnum.ItemType = TWTY_FIX32;
    m_CurRange.ItemType = m_DefRange.ItemType = TWTY_FIX32;
    m_ScaleRangeRecord.ItemType = m_LimitRecord.ItemType = TWTY_FIX32;
}

double CScalingCapability::Base() const {
    // The base is 0 while no record is selected. Using 1.0 then avoids a division by zero, and 300
    // dpi reads as scale 300.
    const WORD base = WorkingRecord().wBaseResolution;
    return base ? base : 1.0;  // a record without a base scales by the resolution itself
}

double CScalingCapability::ScaleOf(double dpi) const { return dpi / Base(); }

// With base 600, 300 dpi gives 0.509 here, while ScaleOf gives 0.5 for list answers.
double CScalingCapability::RangeScaleOf(double dpi) const { return dpi / Base() + kRangeScaleOffset; }

double CScalingCapability::ResolutionOf(float scale) const {
    // Rounds the scale to four decimals before multiplying: 0.00005 is half of the last kept step.
    // With base 600, scale 0.5 becomes 5000.5, is cut to 5000 and gives 300 dpi.
    double q = std::trunc((static_cast<double>(scale) + 0.00005) * 10000.0);
    // Written as a negated test so that NaN ends up as 0 along with negative values.
    if (!(q > 0)) q = 0;
    if (q > 4294967295.0) q = 4294967295.0;
    return q / 10000.0 * Base();
}

// The argument is already a scale and is stored as it is, while the other four values are
// converted from dots per inch. Callers must convert a resolution with RangeScaleOf first.
void CScalingCapability::RebuildScaleRange(double current) {
    const RangeBlock& r = m_Resolution.ResRange();
    m_dScaleRange = RangeBlock{RangeScaleOf(r.dMin), RangeScaleOf(r.dMax), RangeScaleOf(r.dStep),
                               RangeScaleOf(r.dDefault), current};
}

void CScalingCapability::MoveToDefaultResolution() { m_Resolution.MoveCurrentIndexTo(m_Resolution.DefaultResolution()); }

void CScalingCapability::AnswerList(pTW_CAPABILITY cap) {
    // Works on a copy of the header, so setting the item count leaves the resolution's own header
    // alone. The cast of the base loses nothing, as Base() is either a WORD or 1.
    TW_ENUMERATION header = m_Resolution.Header();
    header.NumItems = m_Resolution.ListCount();
    BuildEnumFix32Scaled(cap, header, m_Resolution.ListInUse(), static_cast<WORD>(Base()));
}

void CScalingCapability::TakeResolutionOf(float scale) {
    const RangeBlock& r = m_Resolution.ResRange();
    double dpi = std::trunc(ResolutionOf(scale));
    // The clamp is needed because range scales lie 0.009 above the resolution's. With base 600 and
    // a maximum of 1200 dpi the top scale is 2.009, which gives 1205 dpi and is held to 1200.
    if (dpi > r.dMax) dpi = r.dMax;
    if (dpi < r.dMin) dpi = r.dMin;
    m_Resolution.SetRangeCurrent(dpi);
}

void CScalingCapability::CapsOperation(TW_UINT16 msg, pTW_CAPABILITY cap) {
    // Success is assumed first, so a branch only has to report what goes wrong.
    g_ReturnCode = TWRC_SUCCESS;
    const bool list = m_Resolution.UsesList();
    // In driver setting mode the range is the one the driver negotiated.
    const bool record = !list && DriverSettingMode();
    switch (msg) {
    case MSG_GET:
        if (list) {
            AnswerList(cap);
        } else if (record) {
            // Reads the record and not the resolution, so the answer is as recent as the last set
            // or reset. Reset(nullptr) brings the record in line with a resolution that was
            // changed elsewhere.
            const TW_RANGE& r = m_ScaleRangeRecord;
            BuildRange(cap, TWTY_FIX32, r.MinValue, r.MaxValue, r.StepSize, r.DefaultValue, r.CurrentValue);
        } else {
            // Rebuilt for each answer, as the resolution may have moved since the last one.
            RebuildScaleRange(RangeScaleOf(m_Resolution.CurrentResolution()));
            BuildRangeFix32(cap, m_Resolution.RangeItemType(), m_dScaleRange);
        }
        break;
    case MSG_GETCURRENT:
        if (list)
            BuildOneValueFix32(cap, ScaleOf(m_Resolution.CurrentResolution()));
        else if (record)
            BuildOneValue(cap, TWTY_FIX32, m_ScaleRangeRecord.CurrentValue);
        else
            BuildOneValueFix32(cap, RangeScaleOf(m_Resolution.CurrentResolution()));
        break;
    case MSG_GETDEFAULT:
        if (list)
            BuildOneValueFix32(cap, ScaleOf(m_Resolution.DefaultResolution()));
        else if (record)
            BuildOneValue(cap, TWTY_FIX32, m_ScaleRangeRecord.DefaultValue);
        else
            BuildOneValueFix32(cap, RangeScaleOf(m_Resolution.DefaultResolution()));
        break;
    case MSG_SET: SetOperation(cap, TWTY_FIX32); break;
    case MSG_RESET: Reset(cap); break;
    case MSG_QUERYSUPPORT: AnswerQuerySupport(cap, kSupportAll); break;
    default: Fail(TWCC_CAPBADOPERATION); break;
    }
}

TW_UINT16 CScalingCapability::SetContainer(pTW_CAPABILITY cap) {
    return DriverSettingMode() ? SetDriverMode(cap) : SetNormal(cap);
}

TW_UINT16 CScalingCapability::SetNormal(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ONEVALUE) {
        BYTE item[256] = {};
        if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
        DWORD packed;
        // The item arrives as raw bytes, so the packed value is copied out instead of read through
        // a cast pointer.
        std::memcpy(&packed, item, sizeof(packed));
        const double r = ResolutionOf(Fix32ToFloat(packed));
        if (m_Resolution.UsesList()) return m_Resolution.MoveCurrentIndexTo(r) ? TWRC_SUCCESS : TWRC_CHECKSTATUS;
        // Only the resolution's own range limits a scale.
        const RangeBlock& range = m_Resolution.ResRange();
        // Checked before anything is stored, so a refused scale leaves the resolution as it was.
        // With base 600 and a range up to 1200 dpi, scale 2.5 means 1500 dpi and is refused.
        if (r < range.dMin || r > range.dMax) return TWRC_CHECKSTATUS;
        m_Resolution.SetRangeCurrent(r);
        return TWRC_SUCCESS;
    }
    if (cap->ConType == TWON_RANGE) {
        if (!m_Resolution.InRangeMode()) return TWRC_FAILURE;
        const RangeBlock& range = m_Resolution.ResRange();
        const RangeBlock limit{RangeScaleOf(range.dMin), RangeScaleOf(range.dMax), RangeScaleOf(range.dStep),
                               RangeScaleOf(range.dDefault), RangeScaleOf(range.dDefault)};
        // The range has to reflect the present resolution before the container is applied to it,
        // because dCurrent is read back from it afterwards.
        RebuildScaleRange(RangeScaleOf(m_Resolution.CurrentResolution()));
        const TW_UINT16 result = RangeSetFix32(cap, limit, m_dScaleRange);
        // Check status means that the values were taken with adjustments, so the resolution has to
        // follow in that case as well.
        if (result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS)
            m_Resolution.SetRangeCurrent(std::trunc(ResolutionOf(static_cast<float>(m_dScaleRange.dCurrent))));
        return result;
    }
    return TWRC_FAILURE;
}

TW_UINT16 CScalingCapability::SetDriverMode(pTW_CAPABILITY cap) {
    if (cap->ConType == TWON_ONEVALUE) {
        BYTE item[256] = {};
        if (!GetOneValueItem(cap, item)) return TWRC_CHECKSTATUS;
        DWORD packed;
        std::memcpy(&packed, item, sizeof(packed));
        const float scale = Fix32ToFloat(packed);
        if (m_Resolution.UsesList())
            return m_Resolution.MoveCurrentIndexTo(ResolutionOf(scale)) ? TWRC_SUCCESS : TWRC_CHECKSTATUS;
        // Unlike SetNormal, this compares with the negotiated range, which an earlier range
        // container may have changed. Nothing is stored before the check passes.
        if (scale < Fix32ToFloat(m_ScaleRangeRecord.MinValue) || scale > Fix32ToFloat(m_ScaleRangeRecord.MaxValue))
            return TWRC_CHECKSTATUS;
        // The packed value is kept exactly as received, so MSG_GETCURRENT returns the same bits
        // even when the resolution is truncated or clamped.
        m_ScaleRangeRecord.CurrentValue = packed;
        TakeResolutionOf(scale);
        return TWRC_SUCCESS;
    }
    if (cap->ConType == TWON_RANGE && m_Resolution.InRangeMode()) {
        // The limits of the last reset go in separately from the range in use, so the two must not
        // be merged into one record.
        const TW_UINT16 result = RangeSetFix32Block(cap, m_LimitRecord, m_ScaleRangeRecord);
        if (result == TWRC_SUCCESS || result == TWRC_CHECKSTATUS)
            TakeResolutionOf(Fix32ToFloat(m_ScaleRangeRecord.CurrentValue));
        return result;
    }
    return TWRC_FAILURE;
}

void CScalingCapability::Reset(pTW_CAPABILITY cap) {
    if (DriverSettingMode())
        ResetDriverMode(cap);
    else
        ResetNormal(cap);
}

void CScalingCapability::ResetNormal(pTW_CAPABILITY cap) {
    if (!m_Resolution.InRangeMode()) {
        // The move comes first so that the list answer already carries the default as its current
        // item.
        MoveToDefaultResolution();
        if (cap) AnswerList(cap);
        return;
    }
    RebuildScaleRange(RangeScaleOf(m_Resolution.ResRange().dDefault));
    // A resolution can be in range mode and still own a list. Its current value then moves by list
    // entry and not by a range value.
    if (m_Resolution.HasListBlock())
        MoveToDefaultResolution();
    else
        m_Resolution.SetRangeCurrent(m_Resolution.ResRange().dDefault);
    if (cap) BuildRangeFix32(cap, m_Resolution.RangeItemType(), m_dScaleRange);
}

void CScalingCapability::ResetDriverMode(pTW_CAPABILITY cap) {
    if (!m_Resolution.InRangeMode()) {
        MoveToDefaultResolution();
        if (!cap) return;
        // The current resolution is already the default at this point, so the single value
        // answered is the default scale.
        if (ResetAnswersOneValue())
            BuildOneValueFix32(cap, ScaleOf(m_Resolution.CurrentResolution()));
        else
            AnswerList(cap);
        return;
    }
    // Without a container the record follows the resolution as it stands.
    RebuildScaleRange(RangeScaleOf(cap ? m_Resolution.DefaultResolution() : m_Resolution.CurrentResolution()));
    // Both records start out equal. Later sets change only m_ScaleRangeRecord, and m_LimitRecord
    // keeps what was computed here.
    m_LimitRecord = m_ScaleRangeRecord = ToRangeRecord(m_dScaleRange);
    if (m_Resolution.HasListBlock())
        MoveToDefaultResolution();
    else if (cap)
        m_Resolution.SetRangeCurrent(m_Resolution.ResRange().dDefault);
    if (!cap) return;
    if (ResetAnswersOneValue()) {
        BuildOneValue(cap, TWTY_FIX32, m_ScaleRangeRecord.CurrentValue);
    } else {
        const TW_RANGE& r = m_LimitRecord;
        BuildRange(cap, TWTY_FIX32, r.MinValue, r.MaxValue, r.StepSize, r.DefaultValue, r.CurrentValue);
    }
}

void CScalingCapability::GetSettingData(void* value) { m_Resolution.GetSettingData(value); }
void CScalingCapability::SetUpdatingData(void* value) { m_Resolution.SetUpdatingData(value); }
void CScalingCapability::InitCapability(void* value) { m_Resolution.InitCapability(value); }

CIcapXScaling::CIcapXScaling() : CScalingCapability(g_IcapXResolution) {}

CIcapYScaling::CIcapYScaling() : CScalingCapability(g_IcapYResolution) {}

}  // namespace vq
