// Sets the named event given as its argument, as the program that ends an import does.
#include "win32/sync.h"
#include "win32/handles.h"

int main(int argc, char** argv) {
    if (argc != 2) return 64;
    HANDLE e = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (!e) return 2;
    const int rc = SetEvent(e) ? 0 : 3;
    CloseHandle(e);
    return rc;
}
