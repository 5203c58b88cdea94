// The master build's tables: its model rows, its 28 class identifiers and its command
// kinds. The model builds choose from them; each deliverable's selection file includes
// this once.
#pragma once

#include <array>

#include "DriverBuild.h"

namespace wiadrv {
namespace master {

// The size and document-handling group of a row.
struct Group {
    // These sizes count thousandths of an inch, so 8500 is 8.5 inches. The constants below fill
    // the struct by position, so a new member in the middle shifts every value after it.
    LONG bedWidth, bedHeight, feedWidth, feedHeight, spare1;
    BOOL sheetFedOnly;
    const char* twainMutexPrefix;
    // The first four are bit masks built on kHandlingFeeder (1), kHandlingFlatbed (2) and
    // kHandlingDuplex (4). Keep selectDefault within selectValid: 5 is feeder plus duplex, and 813
    // contains both bits.
    LONG capabilities, status, selectDefault, selectValid, showPreviewControl, maxPages, minResolution;
};

constexpr Group kSheetFed = {8500, 11692, 8500, 14000, 10200, 1, "RovaradMutex100", 21, 5, 5, 813, 1, 50, 75};
// Capabilities and valid bits are those of kSheetFed plus the flatbed bit: 21 + 2 = 23 and 813 + 2
// = 815. Status and default selection are 2, so the default is the flatbed without duplex.
constexpr Group kFlatbed = {8500, 11692, 8500, 14000, 10200, 0, "RovaradMutex101", 23, 2, 2, 815, 0, 50, 75};
// The bed and the feeder share one size here, while the document-handling values stay those of
// kSheetFed.
constexpr Group kLarge = {11694, 17000, 11694, 17000, 14592, 1, "RovaradMutex100", 21, 5, 5, 813, 1, 50, 75};
// Differs from kLarge only in the last two values: 300 pages instead of 50, and a lowest
// resolution of 50 instead of 75. A 50 thus means pages in one group and resolution in the other.
constexpr Group kLargeHigh = {11694, 17000, 11694, 17000, 14592, 1, "RovaradMutex100", 21, 5, 5, 813, 1, 300, 50};
constexpr Group kLargeFlatbed = {11694, 17000, 11694, 17000, 14592, 0, "RovaradMutex101", 23, 2, 2, 815, 0, 300, 50};
// Dropping duplex takes 4 from the capabilities (23 to 19) but 12 from the valid bits (815 to
// 803), because bit 8 goes together with the duplex bit.
constexpr Group kLargeFlatbedSimplex = {11694, 17000, 11694, 17000, 14592, 0, "RovaradMutex101", 19, 2, 2, 803, 0,
                                        300, 50};

// The defaults describe a USB row that does not count a failure without sense data as success. The
// flags are plain integers, so a flag in the wrong place still compiles. To clear resetPage3A a
// row must spell out the two before it, as Row(kSheetFed, 1, 0, 0) does.
constexpr SCANNER_MODEL_INFO Row(const Group& g, BOOL usb = 1, BOOL noSenseIsSuccess = 0, BOOL resetPage3A = 1) {
    // The values follow the field order of SCANNER_MODEL_INFO, and nearly all are integers, so two
    // swapped values give no compile error. The closing 1, resetPage3A, 1, 1 sets the reset flags
    // of pages 33, 3A, 37 and 32, in that order.
    return SCANNER_MODEL_INFO{
        u"1.0", 600, 600, g.bedWidth, g.bedHeight, g.feedWidth, g.feedHeight, g.spare1,
        65535,            // MinimumBufferSize
        0, 0,             // photometric interpretation, compression
        150, 150,         // default resolution
        2, 8,             // grey, 8 bits
        0, 0,             // brightness, contrast
        1, 8, 0,          // channels, bits per channel, planar
        128,              // TYMED_CALLBACK
        128, 2,           // threshold, intensity
        S_OK, g.sheetFedOnly, g.twainMutexPrefix,
        g.capabilities, g.status, g.selectDefault, g.selectValid,
        0, g.showPreviewControl,
        255, 0, 10, 230, 10, 16,  // Spare2 to Spare7
        230, 10, 16,      // tone highlight, shadow, gamma x 10
        180000, g.maxPages, 600, g.minResolution,
        usb, noSenseIsSuccess,
        1, resetPage3A, 1, 1};
}

// Both string pointers are null and each number is zero. As S_OK is also 0, FeederAttachedResult
// still reads as "attached" here, so that field cannot tell this row from a real one.
inline constexpr SCANNER_MODEL_INFO kNoRow = {};

// The empty entry at index 0 lets the rows run from 1 to 28, in step with the numbers in kClasses.
// Moving a row changes its number. Leaving one out of the list compiles too, and the last element
// is then silently zeroed.
inline constexpr SCANNER_MODEL_INFO kModels[29] = {
    kNoRow,
    Row(kSheetFed, 1, 0, 0),  // 1
    Row(kSheetFed),           // 2
    Row(kSheetFed, 0, 1),     // 3
    Row(kSheetFed),           // 4
    Row(kFlatbed, 1, 0, 0),   // 5
    Row(kFlatbed),            // 6
    Row(kFlatbed, 0, 1),      // 7
    Row(kFlatbed),            // 8
    Row(kSheetFed, 0, 1),     // 9
    Row(kSheetFed),           // 10
    Row(kFlatbed, 0, 1),      // 11
    Row(kFlatbed),            // 12
    Row(kSheetFed),           // 13
    Row(kFlatbed),            // 14
    Row(kSheetFed),           // 15
    Row(kFlatbed),            // 16
    Row(kSheetFed),           // 17
    Row(kFlatbed),            // 18
    Row(kSheetFed),           // 19
    Row(kFlatbed),            // 20
    Row(kSheetFed),           // 21
    Row(kFlatbed),            // 22
    Row(kLarge),              // 23
    Row(kLarge),              // 24
    Row(kLargeHigh),          // 25
    Row(kLargeFlatbed),       // 26
    Row(kLargeFlatbedSimplex),  // 27
    Row(kSheetFed),           // 28
};

// The number after each identifier is a position in kModels: the entry ending in 24 belongs with
// Row(kLarge). COM finds a class by its exact identifier, so altering one byte cuts off existing
// registrations.
inline constexpr ClassRow kClasses[28] = {
    {{0x4D15EA7A, 0x5471, 0x4787, {0xB5, 0x2D, 0x81, 0x01, 0x02, 0x7F, 0x2D, 0x3B}}, 1},
    {{0x2DA37B7C, 0x8FA7, 0x4BAF, {0xAA, 0xD0, 0x1A, 0xFB, 0xC3, 0xB7, 0x01, 0xFC}}, 2},
    {{0xEEA23EC1, 0x76B1, 0x41FF, {0x93, 0x1D, 0x49, 0x4B, 0x3C, 0xA4, 0x74, 0x4F}}, 3},
    {{0x73FC579B, 0x2699, 0x48DC, {0xB6, 0x7E, 0x91, 0xA3, 0xBA, 0x6F, 0xD2, 0x55}}, 4},
    {{0x88BE5189, 0x2198, 0x4D35, {0xBB, 0xE4, 0xCB, 0x36, 0x5A, 0xE0, 0xBA, 0x8B}}, 5},
    {{0xAE119B2D, 0xFDD9, 0x400F, {0xA9, 0x84, 0x68, 0xE6, 0x5E, 0x24, 0xCC, 0x47}}, 6},
    {{0xADCDFE96, 0x1164, 0x4EE8, {0xA5, 0x59, 0x41, 0xE2, 0xB0, 0x36, 0x31, 0x88}}, 7},
    {{0xC71622CC, 0x8558, 0x44CE, {0xB8, 0x0A, 0xCF, 0x06, 0x2D, 0x82, 0xFA, 0x97}}, 8},
    {{0xD6E00004, 0xD05E, 0x4F35, {0xAB, 0x20, 0xCE, 0x85, 0xFC, 0x44, 0x30, 0xCB}}, 9},
    {{0x5C77BAED, 0x5DC7, 0x4102, {0xBA, 0x65, 0xC1, 0x09, 0x21, 0xB4, 0x14, 0x6E}}, 10},
    {{0x95BA7963, 0xB8E7, 0x406C, {0xA3, 0x9E, 0x30, 0x5D, 0x8E, 0x21, 0x3A, 0xD5}}, 11},
    {{0x9ABDA513, 0x1047, 0x49EC, {0xAD, 0x1A, 0x53, 0xBA, 0x3C, 0x86, 0x43, 0x9F}}, 12},
    {{0x3FA9670A, 0x0C64, 0x456A, {0xA5, 0x20, 0xC7, 0xA5, 0x99, 0x96, 0xE4, 0x01}}, 13},
    {{0x9C9E74E0, 0x7168, 0x4791, {0x8C, 0x59, 0x41, 0x3C, 0xC1, 0x00, 0x9D, 0x5A}}, 14},
    {{0x35D386BA, 0xE47F, 0x4860, {0xA0, 0xDE, 0xA9, 0x42, 0xE2, 0xF4, 0x5D, 0x32}}, 15},
    {{0xD22FD55A, 0xFB3F, 0x46B9, {0xA1, 0xFE, 0x1F, 0x67, 0xAC, 0x6B, 0x93, 0x5F}}, 16},
    {{0x9ABC5AF8, 0x77CE, 0x4D33, {0x85, 0xD4, 0x3F, 0xBB, 0xEC, 0xC0, 0x6C, 0xF2}}, 17},
    {{0x3BACF9EE, 0x760A, 0x43BB, {0x9C, 0xB4, 0x26, 0x3F, 0xFE, 0x9D, 0x6B, 0xBD}}, 18},
    {{0xC22E030A, 0xBCA4, 0x4A5D, {0xA0, 0x18, 0xDD, 0x55, 0x58, 0x40, 0x3B, 0x2F}}, 19},
    {{0x4815995C, 0xE8CC, 0x4848, {0x99, 0x1C, 0xD8, 0x36, 0xC6, 0x3C, 0xAA, 0x84}}, 20},
    {{0xDB3C7E48, 0x6FEE, 0x4D25, {0xA6, 0xCF, 0xA8, 0x79, 0xA6, 0x7D, 0xC3, 0x64}}, 21},
    {{0xD97ECE60, 0x40D5, 0x4444, {0x91, 0x36, 0x22, 0xEC, 0xB9, 0xB9, 0x35, 0x00}}, 22},
    {{0x38FE4EC9, 0xCE51, 0x43EE, {0xB6, 0x28, 0xDD, 0x03, 0x29, 0xD0, 0x71, 0x91}}, 23},
    {{0xD131FF34, 0x8678, 0x4E0A, {0x86, 0xEF, 0x15, 0x46, 0x5E, 0x96, 0x44, 0x4A}}, 24},
    {{0x8C12BB2B, 0xD5DB, 0x4C9B, {0xA8, 0xE7, 0xBA, 0x92, 0x2C, 0xA5, 0x1F, 0x0D}}, 25},
    {{0xBD74D2DE, 0x0336, 0x4B44, {0x94, 0xC2, 0x1E, 0xBC, 0x26, 0x37, 0xFB, 0xA3}}, 26},
    {{0x2EDD45DA, 0xD075, 0x471C, {0x86, 0xA6, 0x9D, 0xBE, 0xEF, 0xC9, 0x7A, 0x49}}, 27},
    {{0x9CACDF01, 0xFF64, 0x4D17, {0xAF, 0xE9, 0x8A, 0x5F, 0xA3, 0x9F, 0x42, 0x5D}}, 28},
};

// What code means depends on the command: an INQUIRY page (0xF0), a data type (0x90), a
// positioning action (load or discharge) or a pass-through direction. List length and value offset
// stay 0, as they serve the mode pages.
constexpr CommandKind Plain(Command c, BYTE code = 0) { return CommandKind{c, code, 0, 0, kValueFromData}; }
// A fixed value comes last, so the caller must repeat the defaults before it: Page(0x2C, 12, 6, 6)
// is page 0x2C, list length 12, value offset 6 and value 6.
constexpr CommandKind Page(BYTE page, BYTE listLength = 12, BYTE valueOffset = 6, SHORT fixed = kValueFromData) {
    return CommandKind{Command::ModeSelect, page, listLength, valueOffset, fixed};
}

// A kind is known by its position, so entries must not be reordered. Some neighbours differ in one
// detail: kinds 10 and 11 read the front and back through code 0x00 or 0x80, and kinds 41 and 42
// send 6 or 7 on the same page. Kinds 32 to 34 and 35 to 37 list the directions out, in and none
// in the same order.
inline constexpr CommandKind kKinds[43] = {
    Plain(Command::TestUnitReady),            // 0
    Plain(Command::Inquiry),                  // 1
    Plain(Command::InquiryVpd, 0xF0),         // 2
    Page(0x3D),                               // 3
    Page(0x3E),                               // 4
    Plain(Command::ReserveUnit),              // 5
    Plain(Command::ReleaseUnit),              // 6
    Plain(Command::ObjectPosition, 0x01),     // 7 load
    Plain(Command::ObjectPosition, 0x00),     // 8 discharge
    Plain(Command::Scan),                     // 9
    Plain(Command::ReadImage, 0x00),          // 10 front
    Plain(Command::ReadImage, 0x80),          // 11 back
    Plain(Command::SetWindow),                // 12
    Plain(Command::SendHeaded, 0x02),         // 13
    Plain(Command::SendSwapped, 0x03),        // 14
    Plain(Command::SendDiagnostic, 0x04),     // 15 self test
    Plain(Command::SendShort, 0x90),          // 16
    Plain(Command::SendLong, 0x90),           // 17
    Plain(Command::ReadType, 0x81),           // 18
    Plain(Command::ReadType, 0x80),           // 19
    Plain(Command::RequestSense),             // 20
    Plain(Command::GetHardwareStatus),        // 21
    Plain(Command::ScannerControl),           // 22
    Plain(Command::SendSwapped, 0x83),        // 23
    Page(0x33),                               // 24
    Page(0x34),                               // 25
    Page(0x37),                               // 26
    Page(0x39, 14),                           // 27
    Page(0x38),                               // 28
    Page(0x3C, 12, 7),                        // 29
    Plain(Command::Endorser, 0),              // 30
    Page(0x3A),                               // 31
    Plain(Command::PassPointer, kPassOut),    // 32
    Plain(Command::PassPointer, kPassIn),     // 33
    Plain(Command::PassPointer, kPassNone),   // 34
    Plain(Command::PassInline, kPassOut),     // 35
    Plain(Command::PassInline, kPassIn),      // 36
    Plain(Command::PassInline, kPassNone),    // 37
    Page(0x32),                               // 38
    Page(0x2F),                               // 39
    Plain(Command::SendShort, 0xA0),          // 40 profile data
    Page(0x2C, 12, 6, 6),                     // 41 acquisition begins
    Page(0x2C, 12, 6, 7),                     // 42 acquisition ends
};

// The first n entries of a master table, followed by more.
template <typename T, size_t N, size_t M>
constexpr std::array<T, N + M> Join(const T* first, const std::array<T, M>& more) {
    // The braces matter: before C++20 a constexpr function may not leave a local variable
    // uninitialised.
    std::array<T, N + M> out{};
    // N cannot be deduced from a pointer, so callers must state it. It must not exceed the length
    // of the table behind first, which the pointer does not carry.
    for (size_t i = 0; i < N; ++i) out[i] = first[i];
    // Added entries start at index N, so the copied ones keep their master numbers. With N = 43
    // and two more entries, the new ones become 43 and 44.
    for (size_t i = 0; i < M; ++i) out[N + i] = more[i];
    return out;
}

}  // namespace master
}  // namespace wiadrv
