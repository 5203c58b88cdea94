// The command kinds the scan operations send (numbers of DeviceCommand's table).
#pragma once

namespace wiadrv {
namespace kind {

constexpr int kTestUnitReady = 0;
constexpr int kInquiry = 1;
constexpr int kInquiryF0 = 2;
constexpr int kReserveUnit = 5;
constexpr int kReleaseUnit = 6;
constexpr int kLoadPaper = 7;
constexpr int kScan = 9;
constexpr int kReadFront = 10;
constexpr int kReadBack = 11;
constexpr int kSetWindow = 12;
constexpr int kToneCurve = 14;
constexpr int kHardwareStatus = 21;
constexpr int kScannerControl = 22;
constexpr int kToneCurveColour = 23;
constexpr int kPage33 = 24;
constexpr int kPage37 = 26;
constexpr int kPage39 = 27;
constexpr int kPage38 = 28;
constexpr int kPage3C = 29;
constexpr int kEndorser = 30;
constexpr int kPage3A = 31;
constexpr int kPage32 = 38;
constexpr int kPage2F = 39;
constexpr int kProfileData = 40;

}  // namespace kind

// Kinds that only the single-model branch has, in its own numbering.
namespace single_kind {

constexpr int kEndorserClear = 34;
constexpr int kEndorserSet = 35;
constexpr int kPage33 = 28;
constexpr int kPage37 = 30;
constexpr int kPage39 = 31;
constexpr int kPage38 = 32;
constexpr int kPage3C = 33;
constexpr int kPage32 = 43;
constexpr int kPage2F = 44;
constexpr int kPage2E = 45;
constexpr int kPage35 = 53;
constexpr int kPage3A = 58;
constexpr int kPage3E = 62;

}  // namespace single_kind
}  // namespace wiadrv
