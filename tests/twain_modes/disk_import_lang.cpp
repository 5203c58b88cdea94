// A language module of the disk-import mode, as the tests install it under trans\.
#include "win32/resources.h"

PLATFORM_STRING_TABLE({6000, "language module"}, {6105, "Language module: unreadable file."});
