// The headless window layer: windows and dialog controls with window procedures and
// subclassing, the control messages of edits, up-down controls and list views, timers on
// the platform clock, a scripted cursor, message boxes through a hook, and property-sheet
// pages that a test host collects. No window system is involved: a "window" is a record
// with a procedure, a text, a rectangle and the state its class keeps.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/screen.h"
#include "win32/types.h"

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef struct HIMAGELIST__* HIMAGELIST;

#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_NOTIFY 0x004E
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_TIMER 0x0113
#define WM_VSCROLL 0x0115
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_CLOSE 0x0010
#define WM_HSCROLL 0x0114
#define WM_MOUSEMOVE 0x0200
#define WM_USER 0x0400

#define VK_UP 0x26
#define VK_DOWN 0x28
#define MK_LBUTTON 0x0001

#define GWLP_WNDPROC (-4)
#define GWLP_USERDATA (-21)
#define DWLP_MSGRESULT 0

#define EM_LIMITTEXT 0x00C5
#define EM_GETLIMITTEXT 0x00D5

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

#define MB_OK 0x0
#define MB_OKCANCEL 0x1
#define MB_ICONINFORMATION 0x40
#define MB_ICONEXCLAMATION 0x30
#define IDOK 1
#define IDCANCEL 2

#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

typedef struct tagNMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
} NMHDR, *LPNMHDR;

// List view: the messages and records the pages use.
#define LVM_FIRST 0x1000
#define LVM_SETIMAGELIST (LVM_FIRST + 3)
#define LVM_GETITEMCOUNT (LVM_FIRST + 4)
#define LVM_DELETEALLITEMS (LVM_FIRST + 9)
#define LVM_GETITEMRECT (LVM_FIRST + 14)
#define LVM_GETCOUNTPERPAGE (LVM_FIRST + 40)
#define LVM_SETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 54)
#define LVM_GETEXTENDEDLISTVIEWSTYLE (LVM_FIRST + 55)
#define LVM_INSERTITEMA (LVM_FIRST + 7)
#define LVM_SETITEMTEXTA (LVM_FIRST + 46)
#define LVM_GETITEMTEXTA (LVM_FIRST + 45)
#define LVM_GETITEMA (LVM_FIRST + 5)
#define LVM_INSERTCOLUMNA (LVM_FIRST + 27)
#define LVS_EX_GRIDLINES 0x00000001
#define LVS_EX_FULLROWSELECT 0x00000020
#define LVSIL_SMALL 1
#define LVIF_TEXT 0x0001
#define LVIF_IMAGE 0x0002
#define LVCF_FMT 0x0001
#define LVCF_WIDTH 0x0002
#define LVCF_TEXT 0x0004
#define LVIR_BOUNDS 0

typedef struct tagLVITEMA {
    UINT mask;
    int iItem;
    int iSubItem;
    UINT state;
    UINT stateMask;
    LPSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
} LVITEMA, *LPLVITEMA;

typedef struct tagLVCOLUMNA {
    UINT mask;
    int fmt;
    int cx;
    LPSTR pszText;
    int cchTextMax;
    int iSubItem;
} LVCOLUMNA, *LPLVCOLUMNA;

// Scroll bars.
#define SB_VERT 1
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
typedef struct tagSCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;

// Buttons, check boxes and radio buttons.
#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BST_UNCHECKED 0
#define BST_CHECKED 1
#define BN_CLICKED 0
#define EN_CHANGE 0x0300
#define STN_CLICKED 0
#define STN_DBLCLK 1

// Combo boxes (items kept in the order they are added).
#define CB_ERR (-1)
#define CB_ADDSTRING 0x0143
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148
#define CB_GETLBTEXTLEN 0x0149
#define CB_RESETCONTENT 0x014B
#define CB_SETCURSEL 0x014E
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CBN_SELCHANGE 1

// Trackbars (sliders); scroll codes of WM_HSCROLL run from 0 to 8.
#define TBM_GETPOS (WM_USER)
#define TBM_GETRANGEMIN (WM_USER + 1)
#define TBM_GETRANGEMAX (WM_USER + 2)
#define TBM_SETTIC (WM_USER + 4)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TBM_CLEARTICS (WM_USER + 9)
#define TBM_GETNUMTICS (WM_USER + 16)
#define TBM_SETTICFREQ (WM_USER + 20)
#define SB_ENDSCROLL 8

// Property sheets.
#define PSM_CHANGED (WM_USER + 104)
#define PSM_UNCHANGED (WM_USER + 109)
#define PSN_APPLY ((UINT)(0U - 200U - 2U))
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1
#define PSM_PRESSBUTTON (WM_USER + 113)
#define PSBTN_CANCEL 5
typedef struct _PSP* HPROPSHEETPAGE;
typedef BOOL (*LPFNADDPROPSHEETPAGE)(HPROPSHEETPAGE, LPARAM);
typedef struct _PROPSHEETPAGEA {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    UINT templateId;
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    // Called with lParam when the page goes without its dialog ever having been made.
    void (*pfnRelease)(LPARAM);
} PROPSHEETPAGEA, *LPPROPSHEETPAGEA;

// Control kinds of a dialog template.
#define WC_DIALOG "#32770"
#define WC_EDITA "Edit"
#define WC_BUTTONA "Button"
#define WC_STATICA "Static"
#define UPDOWN_CLASSA "msctls_updown32"
#define WC_LISTVIEWA "SysListView32"
#define TRACKBAR_CLASSA "msctls_trackbar32"
#define WC_COMBOBOXA "ComboBox"

// A dialog template: its caption and controls with their rectangles (dialog coordinates
// are taken as pixels here).
struct DLGCONTROL_ENTRY {
    int id;
    const char* className;
    const char* text;
    int x, y, cx, cy;
    BOOL visible;
};
struct DLGTEMPLATE_ENTRY {
    UINT id;  // 0 ends the table
    const char* caption;
    const DLGCONTROL_ENTRY* controls;
    int controlCount;
};
// A module declares its dialog templates in one source file and exports the table
// "PlatformDialogs" beside "PlatformStrings".
#define PLATFORM_DIALOG_TABLE_NAME "PlatformDialogs"
#define PLATFORM_DIALOG_TABLE(...)                                                                  \
    extern "C" __attribute__((visibility("default"))) const DLGTEMPLATE_ENTRY PlatformDialogs[] = \
        {__VA_ARGS__, {0, nullptr, nullptr, 0}}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR text, DWORD style, int x, int y, int cx, int cy,
                     HWND parent, HMENU idOrMenu, HINSTANCE instance, LPVOID param);
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND window);
HWND GetParent(HWND window);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProcA(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
BOOL SetWindowTextA(HWND window, LPCSTR text);
int GetWindowTextA(HWND window, LPSTR buffer, int bufferMax);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int bufferMax);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
BOOL ShowWindow(HWND window, int command);
BOOL IsWindowVisible(HWND window);
// Places the window in its parent's client coordinates.
BOOL MoveWindow(HWND window, int x, int y, int cx, int cy, BOOL repaint);
BOOL GetWindowRect(HWND window, LPRECT rect);  // screen coordinates
BOOL GetClientRect(HWND window, LPRECT rect);
BOOL ScreenToClient(HWND window, LPPOINT point);
BOOL GetCursorPos(LPPOINT point);
HWND SetFocus(HWND window);
HWND GetFocus();
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT_PTR id);
int SetScrollInfo(HWND window, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND window, int bar, LPSCROLLINFO info);
BOOL ShowScrollBar(HWND window, int bar, BOOL show);
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
HWND CreateDialogParamA(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTEMPLATE_ENTRY* dialogTemplate, HWND parent,
                                DLGPROC proc, LPARAM param);
HIMAGELIST ImageList_LoadImageA(HINSTANCE instance, UINT bitmapId, int cx, int grow, COLORREF mask, UINT type,
                                UINT flags);
BOOL ImageList_Destroy(HIMAGELIST list);
HPROPSHEETPAGE CreatePropertySheetPageA(const PROPSHEETPAGEA* page);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
// The number of the control's text; *translated is FALSE when the text is not one.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
// Repaints at once: the window is sent WM_PAINT.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
// A modal dialog: made from the template and sent WM_INITDIALOG; the thread's message loop
// (ui/messages.h) runs until the queue is idle, then the dialog hook (the user's part,
// scripted by a test) gets it and the loop runs again. It ends with EndDialog; one still
// open then is sent IDCANCEL as the Esc key would, and answers IDCANCEL unless that ends it
// otherwise. -1 when the template is missing. The dialog is destroyed before it returns.
INT_PTR DialogBoxParamA(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC proc, LPARAM param);
// The same from a template in hand; the hook gets the template's id.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTEMPLATE_ENTRY* dialogTemplate, HWND parent,
                                DLGPROC proc, LPARAM param);
// FALSE for a window that is not a dialog.
BOOL EndDialog(HWND dialog, INT_PTR result);
// Text measuring (GetDC is in ui/screen.h): the headless font is 7 pixels wide per
// character and 16 high.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, LPSIZE size);

// The save-file dialog.
#define OFN_OVERWRITEPROMPT 0x00000002
#define OFN_HIDEREADONLY 0x00000004
#define OFN_NOCHANGEDIR 0x00000008
#define OFN_PATHMUSTEXIST 0x00000800
#define OFN_NOREADONLYRETURN 0x00008000
#define OFN_NONETWORKBUTTON 0x00020000
#define OFN_EXPLORER 0x00080000
typedef struct tagOFNA {
    DWORD lStructSize;
    HWND hwndOwner;
    HINSTANCE hInstance;
    LPCSTR lpstrFilter;  // pairs of zero-terminated texts, ended by an empty one
    LPSTR lpstrCustomFilter;
    DWORD nMaxCustFilter;
    DWORD nFilterIndex;
    LPSTR lpstrFile;
    DWORD nMaxFile;
    LPSTR lpstrFileTitle;
    DWORD nMaxFileTitle;
    LPCSTR lpstrInitialDir;
    LPCSTR lpstrTitle;
    DWORD Flags;
    WORD nFileOffset;
    WORD nFileExtension;
    LPCSTR lpstrDefExt;
} OPENFILENAMEA, *LPOPENFILENAMEA;
// Asks the save-file hook; without one the user cancels (FALSE).
BOOL GetSaveFileNameA(LPOPENFILENAMEA request);
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE page);

namespace plat {

// Timers: fires every due timer (WM_TIMER to its window, or its procedure) once per
// elapsed period of the platform clock since it was set or last fired.
int ui_run_due_timers();
bool ui_timer_running(HWND window, UINT_PTR id);
void ui_set_cursor_pos(POINT screen);

// Message boxes: a hook sees every box and gives the answer; without one the answer is
// IDOK. The boxes shown are recorded.
struct MessageBoxRecord {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};
void ui_set_message_box_hook(std::function<int(const MessageBoxRecord&)> hook);
std::vector<MessageBoxRecord> ui_message_boxes();
void ui_clear_message_boxes();

// Property-sheet pages as the host sees them, and the messages sent to a sheet window
// (a window of class WC_DIALOG made with no parent records what it is sent).
struct PropSheetPageInfo {
    HINSTANCE instance;
    UINT templateId;
    DLGPROC proc;
    LPARAM param;
    void (*release)(LPARAM);
    bool created;
};
bool ui_page_info(HPROPSHEETPAGE page, PropSheetPageInfo* info);
// Creates the page's dialog under `sheet` (sending WM_INITDIALOG with the page record).
HWND ui_create_page(HPROPSHEETPAGE page, HWND sheet);
struct SentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SentMessage> ui_messages_sent_to(HWND window);

// Modal dialogs: the hook plays the user while the dialog is up.
void ui_set_dialog_hook(std::function<void(HWND dialog, UINT templateId)> hook);
// Whether EndDialog was called for the dialog (while it exists), and with which result.
bool ui_dialog_ended(HWND dialog, INT_PTR* result = nullptr);
// Save-file dialogs: the hook sees the request and, to answer OK, fills the path and
// returns true. Every request is recorded (its file buffer as it came in).
struct SaveFileRecord {
    HWND owner;
    std::vector<std::string> filter;
    std::string defaultExtension;
    std::string file;
    DWORD maxFile;
    DWORD flags;
};
void ui_set_save_file_hook(std::function<bool(const SaveFileRecord& request, std::string* path)> hook);
std::vector<SaveFileRecord> ui_save_file_requests();

// Combo-box entries (text, item data) as a test reads them.
std::vector<std::pair<std::string, LPARAM>> ui_combo_items(HWND comboBox);
// Trackbar tick marks set one by one.
std::vector<LONG> ui_trackbar_tics(HWND trackbar);

// List-view state as a test reads it.
struct ListViewItem {
    std::vector<std::string> texts;  // one per column
    int image;
};
std::vector<ListViewItem> ui_list_items(HWND listView);
std::vector<std::pair<std::string, int>> ui_list_columns(HWND listView);

// The thread that made the window (0 for none); ui/messages.h posts to its queue.
DWORD ui_window_thread(HWND window);
// Drops what the message layer keeps for a destroyed window (its posted messages).
void ui_messages_forget(HWND window);

}  // namespace plat
