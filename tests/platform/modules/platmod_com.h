// The class and interface of the test COM server platmod_com.
#pragma once

#include "com/unknown.h"

// {5B0C6F3E-2D41-4A8C-9E17-3C64A1F0B2D9}
DEFINE_GUID(CLSID_PlatModThing, 0x5B0C6F3E, 0x2D41, 0x4A8C, 0x9E, 0x17, 0x3C, 0x64, 0xA1, 0xF0, 0xB2, 0xD9);
// {A7E3D2C1-6B5F-4E09-8D1A-0F2E3C4B5A69}
DEFINE_GUID(IID_IPlatModThing, 0xA7E3D2C1, 0x6B5F, 0x4E09, 0x8D, 0x1A, 0x0F, 0x2E, 0x3C, 0x4B, 0x5A, 0x69);

#define PLATMOD_THING_PROGID "PlatMod.Thing"
#define PLATMOD_THING_VALUE 1234

class IPlatModThing : public IUnknown {
public:
    virtual LONG STDMETHODCALLTYPE Value() = 0;
};
