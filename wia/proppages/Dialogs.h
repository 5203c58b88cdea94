// The settings dialogs of the Device Set page and the pages that are not the Device Info
// or Device Set page: dialog procedures, the value encodings of the offsets, the log-path
// rules and the pieces of the About page that tests reach.
#pragma once

#include <string>

#include "ui/ui.h"
#include "win32/types.h"

namespace proppages {

class CDeviceSetPage;

// Modal dialogs; their parameter is the Device Set page (the Log dialog takes none).
INT_PTR PowerModeProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR DetailDialogProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR OffsetDialogProc(HWND, UINT, WPARAM, LPARAM);
INT_PTR LogDialogProc(HWND, UINT, WPARAM, LPARAM);

// Sign-magnitude values of the EEPROM image: `sign` is the sign bit, `mask` the magnitude.
LONG DecodeSigned(BYTE b, BYTE sign, BYTE mask);
BYTE EncodeSigned(LONG v, BYTE sign, BYTE mask);
// A nibble pair: the low nibble holds the first value (sign 0x08), the high nibble the
// second (sign 0x80, magnitude in bits 4 to 6).
void DecodeNibbles(BYTE b, LONG* first, LONG* second);
BYTE EncodeNibbles(LONG first, LONG second);

// The log file path as OK of the Log dialog checks it: true with the path to store.
bool CheckLogPath(const std::string& path, std::string* stored);
// The name shown beside the log file: "s" before the name's last full stop.
std::string LogFileShown(const std::string& name);

// The About page.
std::string DriversFolder(const std::string& systemFolder);
// The support address of the link file: only a web address is opened, else the default.
std::string SupportAddress(const std::string& linkFileValue, const std::string& defaultAddress);
// The port module of the model (file name in the system folder) and whether it is USB.
std::string PortModule(WORD group, int row, const std::string& portName, bool* usb);

// What the About page's link shows and records.
struct LinkPaint {
    std::string text;
    COLORREF color;
    bool underlined;
    UINT format;      // DT_* bits of the text drawing
    int background;   // the system colour behind the text
};
// Right-aligned, vertically centred on one line, with path ellipsis; on the button face.
constexpr UINT kLinkFormat = 0x0002 | 0x0004 | 0x0020 | 0x4000;
constexpr int kButtonFace = 15;
constexpr COLORREF kLinkNormal = 0xFF0000;
constexpr COLORREF kLinkHover = 0x00FFFF;
constexpr UINT kHandCursor = 302;

}  // namespace proppages
