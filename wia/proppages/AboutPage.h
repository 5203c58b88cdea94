// The About page: the file versions of the software that serves the scanner and the
// support link, which opens in the user's browser.
#pragma once

#include <string>
#include <vector>

#include "Dialogs.h"
#include "ModelTable.h"

namespace proppages {

constexpr int kLink = 1014;

// "FileVersion" of the file's version resource, or "not found".
std::string FileVersionText(const std::string& path);
// The family module of the row whose vendor and product match exactly; empty for none.
std::string FamilyModule(const std::string& vendor, const std::string& product);

class CAboutPage {
public:
    CAboutPage() = default;
    virtual ~CAboutPage() = default;
    static INT_PTR DialogProc(HWND, UINT, WPARAM, LPARAM);

    const std::string& Address() const { return address_; }
    const std::vector<LinkPaint>& Paints() const { return paints_; }
    bool Hover() const { return hover_; }
    UINT Cursor() const { return cursor_; }
    int BitmapPaints() const { return bitmapPaints_; }

private:
    static LRESULT LinkProc(HWND, UINT, WPARAM, LPARAM);
    void FillVersions();
    void SetUpLink();
    void SetHover(bool hover);
    void Timer();

    HWND page_ = nullptr;
    HWND link_ = nullptr;
    WNDPROC linkProc_ = nullptr;
    std::string address_;
    bool underlined_ = false;
    bool hover_ = false;
    UINT cursor_ = 0;
    std::vector<LinkPaint> paints_;
    int bitmapPaints_ = 0;
};

}  // namespace proppages
