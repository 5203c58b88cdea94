/*
 * Names one shared context by the address of g_screen, which the other calls compare handles with,
 * and keeps the dots per inch in atomics, since ui_set_screen_dpi takes no lock.
 */
#include "ui/screen.h"

#include <atomic>

namespace {
std::atomic<int> g_dpiX{96};
std::atomic<int> g_dpiY{96};
// The one screen context: an identity, never dereferenced.
int g_screen;
}  // namespace

HDC GetDC(HWND) { return reinterpret_cast<HDC>(&g_screen); }

int ReleaseDC(HWND, HDC dc) { return dc == reinterpret_cast<HDC>(&g_screen) ? 1 : 0; }

int GetDeviceCaps(HDC dc, int index) {
    if (dc != reinterpret_cast<HDC>(&g_screen)) return 0;
    if (index == LOGPIXELSX) return g_dpiX;
    if (index == LOGPIXELSY) return g_dpiY;
    return 0;
}

void plat::ui_set_screen_dpi(int x, int y) {
    g_dpiX = x;
    g_dpiY = y;
}
