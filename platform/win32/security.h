// Security descriptors as callers build them for named objects they share with other
// processes. Access to named objects here is the same-user rule of the named-object layer,
// so a descriptor (a null DACL, "access for everyone", included) is accepted and kept by
// the caller but changes nothing.
#pragma once

#include "win32/types.h"

#define SECURITY_DESCRIPTOR_REVISION 1
#define SECURITY_DESCRIPTOR_MIN_LENGTH sizeof(SECURITY_DESCRIPTOR)

typedef struct _ACL ACL, *PACL;

typedef struct _SECURITY_DESCRIPTOR {
    BYTE Revision;
    BYTE Sbz1;
    WORD Control;
    PVOID Owner;
    PVOID Group;
    PACL Sacl;
    PACL Dacl;
} SECURITY_DESCRIPTOR, *PSECURITY_DESCRIPTOR;

#define SE_DACL_PRESENT 0x0004
#define SE_DACL_DEFAULTED 0x0008

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted);
