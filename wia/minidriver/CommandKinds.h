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
}  // namespace wiadrv
