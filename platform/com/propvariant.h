// PROPVARIANT and PROPSPEC: the typed values and property names of property storages, as
// the WIA service and its minidrivers pass them. Values own what they point to (BSTR texts,
// CLSIDs and vectors from CoTaskMemAlloc); PropVariantClear frees that.
#pragma once

#include "com/bstr.h"
#include "com/guid.h"
#include "win32/types.h"

typedef WORD VARTYPE;
typedef ULONG PROPID;
typedef SHORT VARIANT_BOOL;

enum VARENUM : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI2 = 18,
    VT_UI4 = 19,
    VT_I8 = 20,
    VT_UI8 = 21,
    VT_INT = 22,
    VT_UINT = 23,
    VT_LPSTR = 30,
    VT_LPWSTR = 31,
    VT_CLSID = 72,
    VT_VECTOR = 0x1000,
};

typedef struct tagCAL {
    ULONG cElems;
    LONG* pElems;
} CAL;
typedef struct tagCAUL {
    ULONG cElems;
    ULONG* pElems;
} CAUL;
typedef struct tagCACLSID {
    ULONG cElems;
    CLSID* pElems;
} CACLSID;

typedef struct tagPROPVARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        CHAR cVal;
        BYTE bVal;
        SHORT iVal;
        USHORT uiVal;
        LONG lVal;
        ULONG ulVal;
        INT intVal;
        UINT uintVal;
        LONGLONG hVal;
        ULONGLONG uhVal;
        FLOAT fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        CLSID* puuid;
        BSTR bstrVal;
        LPSTR pszVal;
        LPWSTR pwszVal;
        CAL cal;
        CAUL caul;
        CACLSID cauuid;
    };
} PROPVARIANT;
typedef PROPVARIANT* LPPROPVARIANT;

// PROPSPEC: a property named by number or by text.
#define PRSPEC_LPWSTR 0
#define PRSPEC_PROPID 1
typedef struct tagPROPSPEC {
    ULONG ulKind;
    union {
        PROPID propid;
        LPOLESTR lpwstr;
    };
} PROPSPEC;

inline void PropVariantInit(PROPVARIANT* value) {
    if (value) *value = PROPVARIANT{};
}
// Frees what the value owns and leaves it VT_EMPTY. S_OK; E_INVALIDARG for a null value.
HRESULT PropVariantClear(PROPVARIANT* value);
// PropVariantClear of `count` values.
HRESULT FreePropVariantArray(ULONG count, PROPVARIANT* values);
// A deep copy into `to` (not cleared first). E_OUTOFMEMORY when a block cannot be made
// (`to` is then VT_EMPTY).
HRESULT PropVariantCopy(PROPVARIANT* to, const PROPVARIANT* from);
