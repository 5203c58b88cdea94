/*
 * Prepares a security descriptor in the caller's own memory. Initialization must come first: it
 * zeroes the structure and stamps the revision, without which setting the DACL is refused.
 */
#include "win32/security.h"

#include <cstring>

#include "win32/errors.h"

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (!descriptor || revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::memset(descriptor, 0, sizeof(*descriptor));
    descriptor->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL daclPresent, PACL dacl, BOOL daclDefaulted) {
    if (!descriptor || descriptor->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Clearing both flags first keeps nothing from an earlier call. The flag is what tells a
    // present but null DACL from none.
    descriptor->Control = static_cast<WORD>(descriptor->Control & ~(SE_DACL_PRESENT | SE_DACL_DEFAULTED));
    if (daclPresent) descriptor->Control |= SE_DACL_PRESENT;
    if (daclPresent && daclDefaulted) descriptor->Control |= SE_DACL_DEFAULTED;
    descriptor->Dacl = daclPresent ? dacl : nullptr;
    return TRUE;
}
