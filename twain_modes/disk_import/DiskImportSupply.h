// What the control side of the disk-import mode calls of the parts that feed it pages: the
// file supply (list file and watched folder), the image triplets, the task file and the
// converter pipe. The core reaches them only through this interface; CreateSupply makes
// the module's own implementation and tests put a double in its place.
#pragma once

#include <memory>

#include "twain/twain.h"

namespace CDiskImport {

class CCore;

class ISupply {
public:
    virtual ~ISupply() = default;
    // Ends the watched-folder threads and clears their queues.
    virtual void LoadNextImageFileDynamicStop() = 0;
    // Reads the list file of the import path into the core's file list.
    virtual TW_UINT16 ReadImageListFile() = 0;
    // Watched-folder page request: 0 a page is loaded, else a 16-bit result code.
    virtual TW_UINT16 LoadNextImageFileDynamic() = 0;
    // Pages left in the current multi-page file.
    virtual TW_UINT32 PagesRemaining() = 0;
    // DG_IMAGE triplets; a failure stores its condition in the core.
    virtual TW_UINT16 DispatchImageEvent(TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF data) = 0;
    // Writes the task file to `path`; *condition receives the writer's condition (0 on
    // success).
    virtual TW_UINT16 WriteTaskFile(const char* path, TW_UINT16* condition) = 0;
    // Closes the pipe to the converter program, when open.
    virtual void ClosePipe() = 0;
};

// The module's own supply for a core.
std::unique_ptr<ISupply> CreateSupply(CCore& core);

// Unbinds the JPEG entry points the loaders bound; the application object calls it when
// the module is unloaded.
void UnloadIjl();

}  // namespace CDiskImport
