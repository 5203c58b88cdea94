// The device session that every page of every sheet in the process shares: the device
// access object, the registry helper, the device identifier, the model and the state.
#pragma once

#include <memory>
#include <string>

#include "ModelTable.h"
#include "RegAccess.h"
#include "StiAccess.h"
#include "ui/ui.h"

namespace proppages {

// Session states.
constexpr int kUsable = 0;
constexpr int kModelNotSupported = 1;
constexpr int kDeviceUnusable = 2;

// Page kinds at start-up.
constexpr int kDiagnosisPage = 1;
constexpr int kDeviceInfoPage = 2;
constexpr int kDeviceSetPage = 3;
constexpr int kAboutPage = 4;

// Dialog templates of the pages.
constexpr UINT kDiagnosisTemplate = 1021;
constexpr UINT kDeviceInfoTemplate = 1023;
constexpr UINT kDeviceSetTemplate = 1027;
constexpr UINT kFeederSettingTemplate = 1028;
constexpr UINT kAboutTemplate = 103;

// The device identifier buffer: 128 bytes, 63 characters and the terminator.
constexpr size_t kDeviceIdMax = 63;

struct Session {
    std::unique_ptr<CStiAccess> sti;
    std::unique_ptr<CRegAccess> reg;
    std::u16string deviceId;
    WORD group = 0;
    int row = -1;
    int state = kUsable;
    bool mustInitialize = true;
    bool administrator = false;
    bool deviceOpened = false;
};

Session& TheSession();

// The module itself, and the module the dialogs and strings come from.
HINSTANCE OwnModule();
void SetOwnModule(HINSTANCE module);
HINSTANCE ResourceModule();
void SetResourceModule(HINSTANCE module);
// Chooses the resource module (registry choice, language module, pattern, own module).
void ChooseResourceModule();
std::string LoadText(UINT id);
// The device's local name (the per-device registry value name); empty without a device.
std::string LocalName();

// The root-item initialisation; the model look-up is skipped when `lookUpModel` is false.
void InitializeSession(bool lookUpModel);
// Page start-up of the given kind; answers the session state after it.
int PageStartUp(HWND page, int kind);
// On a page's first paint: presses the sheet's Cancel button when the state forbids the page.
void PressCancelWhenForbidden(HWND page, int kind);
void TearDownSession();

// Shows a box under the caption "Attention" (string 1402).
int ShowAttention(HWND owner, UINT textId, UINT type = MB_OK | MB_ICONEXCLAMATION);

}  // namespace proppages
