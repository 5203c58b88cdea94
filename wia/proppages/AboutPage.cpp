// The About page: versions of the software that serves the scanner, and the support link.
#include "AboutPage.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "Session.h"
#include "shell/shell.h"
#include "win32/files.h"
#include "win32/module.h"
#include "win32/profile.h"
#include "win32/strings.h"

namespace proppages {
namespace {

// LinkProc is a static callback with no object pointer, so it finds its page here; SetUpLink sets
// this and WM_DESTROY clears it.
CAboutPage* g_about = nullptr;  // the page whose link is subclassed (one sheet at a time)

std::string Lower(std::string s) {
    // The cast matters: tolower is undefined for negative values, which bytes above 0x7F would
    // give where char is signed.
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string SystemFolder() {
    char system[MAX_PATH] = {};
    GetSystemDirectoryA(system, MAX_PATH);
    return system;
}

std::string WindowsFolder() {
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    return windows;
}

bool In(WORD g, std::initializer_list<WORD> groups) {
    for (WORD x : groups)
        if (x == g) return true;
    return false;
}

}  // namespace

std::string DriversFolder(const std::string& system) {
    // A path ending in "2" is taken as the System32 folder: "C:\Windows\System32" gives
    // "C:\Windows\System32\Drivers", and "C:\Windows\System" gives the same result through the
    // other return.
    if (!system.empty() && system.back() == '2') return system + "\\Drivers";
    return system + "32\\Drivers";
}

std::string SupportAddress(const std::string& value, const std::string& fallback) {
    // The file is outside data: only a web address is handed to the shell, never a program.
    const std::string lower = Lower(value);
    const bool web = (lower.rfind("http://", 0) == 0 && lower.size() > 7) ||
                     (lower.rfind("https://", 0) == 0 && lower.size() > 8);
    return web ? value : fallback;
}

// Picks the port module by group first and by model row only for the remaining groups. The usb
// result is optional and also steers the kernel driver line in FillVersions.
std::string PortModule(WORD group, int row, const std::string& portName, bool* usb) {
    // The port test compares the first ten characters of "\\.\Usbscan".
    const bool usbPort = Lower(portName.substr(0, 10)) == Lower(std::string("\\\\.\\Usbscan").substr(0, 10));
    if (In(group, {13, 14, 16, 17, 19, 20})) {
        if (usb) *usb = usbPort;
        return usbPort ? "vq5100QZWx.dll" : "vq5100QZSx.dll";
    }
    if (group == 15) {
        if (usb) *usb = usbPort;
        return usbPort ? "vq5100QZW.dll" : "vq5100QZS.dll";
    }
    const PROPPAGE_MODEL_INFO* info = ModelInfo(row);
    // A missing model row, or one without the interface flag, counts as not USB.
    const bool tableUsb = info && (info->flags & kInfoInterface) && info->interfaceKind == 16;
    if (usb) *usb = tableUsb;
    if (!tableUsb) return "vq2650s.dll";
    return group == 8 ? "vq2650u8.dll" : group == 9 ? "vq2650u9.dll" : "vq2650.dll";
}

std::string FileVersionText(const std::string& path) {
    WORD parts[4] = {};
    if (!GetFileVersionA(path.c_str(), parts)) return "not found";
    char t[64];
    std::snprintf(t, sizeof t, "%u.%u.%u.%u", parts[0], parts[1], parts[2], parts[3]);
    return t;
}

// Exact, case-sensitive comparison of vendor and product against the model table.
std::string FamilyModule(const std::string& vendor, const std::string& product) {
    const ModelTables& t = CurrentModelTables();
    // The first matching row wins. An empty result means either no match or a row without a
    // module, and FillVersions shows "not found" for both.
    for (int i = 0; i < ModelRowCount(t); ++i) {
        const PROPPAGE_MODEL& m = t.models[i];
        // The stored length is capped by the real string length, so a length larger than the text
        // cannot read past its end.
        if (m.vendor && m.product && vendor == std::string(m.vendor, std::min<size_t>(m.vendorLength, std::strlen(m.vendor))) &&
            product == std::string(m.product, std::min<size_t>(m.productLength, std::strlen(m.product))))
            return m.familyModule ? m.familyModule : "";
    }
    return std::string();
}

// Needs page_ and the session's group and row. Without device information the vendor, product and
// port names count as empty, and the page is still filled.
void CAboutPage::FillVersions() {
    Session& s = TheSession();
    const STI_DEVICE_INFORMATIONW* info = s.sti ? s.sti->Info() : nullptr;
    const auto text = [](LPWSTR p) {
        return p ? plat::utf16_to_utf8(std::u16string(reinterpret_cast<const char16_t*>(p))) : std::string();
    };
    const std::string twain = WindowsFolder() + "\\TWAIN_32\\Wqscan32\\";
    SetDlgItemTextA(page_, 1033, FileVersionText(twain + "WQTW32.DLL").c_str());
    const std::string family =
        info ? FamilyModule(text(info->pszVendorDescription), text(info->pszDeviceDescription)) : std::string();
    SetDlgItemTextA(page_, 1034, family.empty() ? "not found" : FileVersionText(twain + family).c_str());
    bool usb = false;
    // Must run before controls 1011 and 1037 are set, because it fills usb, which selects their
    // caption and driver file.
    const std::string port = PortModule(s.group, s.row, info ? text(info->pszPortName) : std::string(), &usb);
    SetDlgItemTextA(page_, 1035, FileVersionText(SystemFolder() + "\\" + port).c_str());
    char self[MAX_PATH] = {};
    GetModuleFileNameA(OwnModule(), self, MAX_PATH);
    SetDlgItemTextA(page_, 1036, FileVersionText(self).c_str());
    const std::string drivers = DriversFolder(SystemFolder());
    SetDlgItemTextA(page_, 1011, LoadText(usb ? 1012 : 1011).c_str());
    SetDlgItemTextA(page_, 1037, FileVersionText(drivers + (usb ? "\\USBSCAN.SYS" : "\\SCSISCAN.SYS")).c_str());
    SetDlgItemTextA(page_, 1038, FileVersionText(drivers + "\\SCSIMAP.SYS").c_str());
}

// Reads the address from a shortcut file in the system folder. The fallback text serves twice:
// when the file or key is missing, and when SupportAddress rejects the value.
void CAboutPage::SetUpLink() {
    char address[256] = {};
    const std::string file = SystemFolder() + "\\" + LoadText(2500);
    const std::string fallback = LoadText(2501);
    GetPrivateProfileStringA("InternetShortcut", "URL", fallback.c_str(), address, sizeof address, file.c_str());
    address_ = SupportAddress(address, fallback);
    link_ = GetDlgItem(page_, kLink);
    // Without the control nothing is subclassed and link_ stays null, which the mouse, timer and
    // destroy handlers test.
    if (!link_) return;
    underlined_ = true;
    SetWindowTextA(link_, address_.c_str());
    // The control keeps its bottom-right corner and takes the size of its text.
    RECT r{};
    GetWindowRect(link_, &r);
    POINT corner{r.right, r.bottom};
    // GetWindowRect gives screen coordinates, but MoveWindow places a child in its parent's client
    // coordinates. With the corner at (300, 200) and a text of 120 x 13, the link moves to (180,
    // 187).
    ScreenToClient(page_, &corner);
    SIZE extent{};
    HDC dc = GetDC(link_);
    GetTextExtentPoint32A(dc, address_.c_str(), int(address_.size()), &extent);
    ReleaseDC(link_, dc);
    MoveWindow(link_, corner.x - extent.cx, corner.y - extent.cy, extent.cx, extent.cy, TRUE);
    // The previous procedure is kept because LinkProc passes unhandled messages to it and
    // WM_DESTROY puts it back.
    linkProc_ = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(link_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LinkProc)));
    cursor_ = kHandCursor;
    g_about = this;
}

void CAboutPage::SetHover(bool hover) {
    // Mouse moves arrive in streams; returning when nothing changed avoids a repaint for each one.
    if (hover_ == hover) return;
    hover_ = hover;
    InvalidateRect(link_, nullptr, TRUE);
}

LRESULT CAboutPage::LinkProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    CAboutPage* self = g_about;
    if (!self || h != self->link_) return DefWindowProcA(h, m, wp, lp);
    switch (m) {
    case WM_PAINT:
        self->paints_.push_back(LinkPaint{self->address_, self->hover_ ? kLinkHover : kLinkNormal, self->underlined_,
                                          kLinkFormat, kButtonFace});
        return 0;
    case WM_MOUSEMOVE:
        self->SetHover(true);
        // The link gets no message when the pointer leaves it, so a 200 ms timer on the page
        // checks the position. Setting the same timer id again restarts it.
        SetTimer(self->page_, 1, 200, nullptr);
        return 0;
    case WM_LBUTTONUP:
        // The click goes to the dialog as an ordinary static-control notification, so opening the
        // address stays in DialogProc.
        SendMessageA(self->page_, WM_COMMAND, MAKEWPARAM(kLink, STN_CLICKED), reinterpret_cast<LPARAM>(h));
        return 0;
    default: return CallWindowProcA(self->linkProc_, h, m, wp, lp);
    }
}

void CAboutPage::Timer() {
    POINT p{};
    GetCursorPos(&p);
    RECT r{};
    GetWindowRect(link_, &r);
    // Both values are in screen coordinates. The right and bottom edges are exclusive: a link from
    // 180 to 300 includes x = 299 but not 300.
    const bool over = p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
    if (!over) {
        SetHover(false);
        // The timer runs on while the pointer is over the link and stops once it has left; the
        // next move over the link starts it again.
        KillTimer(page_, 1);
    }
}

INT_PTR CAboutPage::DialogProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
    // Null until WM_INITDIALOG stores the pointer, so messages that arrive earlier must pass the
    // self checks below.
    auto* self = reinterpret_cast<CAboutPage*>(GetWindowLongPtrA(h, GWLP_USERDATA));
    switch (m) {
    case WM_INITDIALOG: {
        const auto* page = reinterpret_cast<const PROPSHEETPAGEA*>(lp);
        // The creator of the sheet hands over the page object in lParam of the page structure;
        // from here the window's user data carries it.
        self = page ? reinterpret_cast<CAboutPage*>(page->lParam) : nullptr;
        SetWindowLongPtrA(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        if (self) {
            // page_ must be set first, since both calls below address controls through it.
            self->page_ = h;
            self->FillVersions();
            self->SetUpLink();
        }
        return TRUE;
    }
    case WM_PAINT:
        if (self) ++self->bitmapPaints_;  // bitmap 101 into the picture control 1039
        return FALSE;
    case WM_MOUSEMOVE:
        if (self && self->link_) {
            // A move reported to the page itself means the pointer is off the link, so the hover
            // ends without waiting for the timer.
            self->SetHover(false);
            KillTimer(h, 1);
        }
        return FALSE;
    case WM_TIMER:
        if (self && wp == 1 && self->link_) self->Timer();
        return FALSE;
    case WM_COMMAND:
        if (self && LOWORD(wp) == kLink && (HIWORD(wp) == STN_CLICKED || HIWORD(wp) == STN_DBLCLK))
            ShellExecuteA(h, "open", self->address_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
        return FALSE;
    case WM_DESTROY:
        if (self) {
            // The old procedure must return before the object is deleted, or later messages to the
            // link would reach LinkProc without its page. IsWindow covers a link that is already
            // gone.
            if (self->link_ && IsWindow(self->link_))
                SetWindowLongPtrA(self->link_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(self->linkProc_));
            if (g_about == self) g_about = nullptr;
        }
        // Runs even when no page object was attached.
        TearDownSession();
        SetWindowLongPtrA(h, GWLP_USERDATA, 0);
        // The window owns the page object, which must therefore come from new. User data is zeroed
        // first so that a later message finds null instead of a freed object.
        delete self;
        return FALSE;
    default: return FALSE;
    }
}

}  // namespace proppages
