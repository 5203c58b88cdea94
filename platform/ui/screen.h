// Device contexts of the headless screen: GetDC of any window (or none) names the one
// screen, whose dots per inch GetDeviceCaps reports (96 by 96 unless a test sets others).
#pragma once

#include "win32/types.h"

#define LOGPIXELSX 88
#define LOGPIXELSY 90

HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
// LOGPIXELSX and LOGPIXELSY; 0 for other indexes and for a null context.
int GetDeviceCaps(HDC dc, int index);

namespace plat {
void ui_set_screen_dpi(int x, int y);
}  // namespace plat
