// The JPEG entry points of the image-processing host's share library, bound at run time.
#pragma once

#include "O9ipShare.h"

namespace CDiskImport {

struct JpegEntryPoints {
    int (*init)(JPEG_CORE_PROPERTIES*);
    int (*read)(JPEG_CORE_PROPERTIES*, int);
    int (*free)(JPEG_CORE_PROPERTIES*);
};

// Binds them from "..\O9ipCore\O9ipShare.dll" beside this module, tried again at every
// call until it works; null while they cannot be bound.
const JpegEntryPoints* LoadIjl();

}  // namespace CDiskImport
