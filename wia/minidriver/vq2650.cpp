// Build selection of vq2650, the older single-model driver: five class identifiers that
// all create the same device for its one model, whose values are constants here; its own
// numbering of the command kinds; the full event list; its string table, which has no
// description of the power-resume event.
#include "DriverStrings.h"
#include "MasterTable.h"
#include "win32/resources.h"

namespace wiadrv {
namespace {

// The one model: sheet-fed, 11694 x 17000 thousandths of an inch, 50 to 600 dpi, USB
// command blocks always.
constexpr master::Group kModelGroup = {11694, 17000, 11694, 17000, 14592, 1, "RovaradMutex03", 21, 5, 5, 813, 1,
                                       200, 50};

constexpr SCANNER_MODEL_INFO ModelValues() {
    SCANNER_MODEL_INFO row = master::Row(kModelGroup);
    row.MinimumBufferSize = 0xFFFE;
    row.LampWarmUpTime = 0;
    return row;
}

constexpr SCANNER_MODEL_INFO kModels[2] = {master::kNoRow, ModelValues()};

constexpr ClassRow kClasses[5] = {
    {{0xBD584372, 0xBEEB, 0x4BE7, {0x9A, 0x8B, 0xDE, 0xE5, 0x51, 0xBD, 0xB3, 0xB4}}, 1},
    {{0x9D8D5F1F, 0x0F4E, 0x49E7, {0x8E, 0x5E, 0x85, 0x43, 0x31, 0x1D, 0x44, 0x19}}, 1},
    {{0x61DC58FF, 0xF8F6, 0x402A, {0x98, 0x6A, 0xEB, 0xDE, 0x11, 0x9B, 0x1A, 0x70}}, 1},
    {{0x7313E55B, 0xE51F, 0x499F, {0x97, 0xDD, 0xD4, 0x3A, 0x9D, 0x24, 0x09, 0x14}}, 1},
    {{0xBE731F66, 0x412A, 0x4EE2, {0xB9, 0xBC, 0x0E, 0x43, 0xF0, 0x82, 0x1E, 0x43}}, 1},
};

using master::Page;
using master::Plain;
constexpr CommandKind kNone = Plain(Command::Invalid);

constexpr std::array<CommandKind, 63> Kinds() {
    std::array<CommandKind, 63> k{};
    for (int i = 0; i < 24; ++i) k[i] = master::kKinds[i];
    k[24] = Plain(Command::ScannerControlRead, 0x00);
    k[25] = Plain(Command::ScannerControlRead, 0x80);
    k[26] = kNone;
    k[27] = kNone;
    k[28] = Page(0x33);
    k[29] = Page(0x34);
    k[30] = Page(0x37);
    k[31] = Page(0x39, 14);
    k[32] = Page(0x38);
    k[33] = Page(0x3C, 12, 7);
    k[34] = Plain(Command::Endorser, 0);
    k[35] = Plain(Command::Endorser, 1);
    k[36] = kNone;
    k[37] = Plain(Command::PassPointer, kPassOut);
    k[38] = Plain(Command::PassPointer, kPassIn);
    k[39] = Plain(Command::PassPointer, kPassNone);
    k[40] = Plain(Command::PassInline, kPassOut);
    k[41] = Plain(Command::PassInline, kPassIn);
    k[42] = Plain(Command::PassInline, kPassNone);
    k[43] = Page(0x32);
    k[44] = Page(0x2F);
    k[45] = CommandKind{Command::ModeSelectLong, 0x2E, 22, 6, kValueFromData};
    k[46] = Plain(Command::SendShort, 0xA0);
    for (int i = 47; i < 63; ++i) k[i] = kNone;
    k[53] = Page(0x35);
    k[58] = Page(0x3A);
    k[62] = Page(0x3E);
    return k;
}
constexpr auto kKinds = Kinds();

// The master's kind numbers that the driver's own operations send, in this build's numbers.
constexpr int kInternalKinds[43] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
    22, 23, 28, 29, 30, 31, 32, 33, 34, 58, 37, 38, 39, 40, 41, 42, 43, 44, 46, -1, -1,
};

constexpr DriverBuild kBuild = {
    kClasses, 5, kModels, 2, kKinds.data(), 63,
    // Escape codes 0-5: 0 pointer none, 1 pointer in, 2 pointer out, 3 inline out, 4 inline in,
    // 5 inline none; any other pointer none.
    {39, 38, 37, 40, 41, 42}, 39,
    kInternalKinds, 43,
    false, CapabilityList::AllSendTo, ButtonSet::All, true,
};

}  // namespace

const DriverBuild& ThisBuild() { return kBuild; }

}  // namespace wiadrv

PLATFORM_STRING_TABLE(WIADRV_EVENT_STRINGS, WIADRV_FEEDER_STRING, WIADRV_SEND_TO_STRINGS, WIADRV_ITEM_STRINGS,
                      WIADRV_SEND_TO_NUMBER_STRINGS);
