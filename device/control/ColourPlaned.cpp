/*
 * Keeps the three planes of a side in one block, either memory or one mapped file, with each plane
 * a view over a third of it. Views are made after their block and deleted before it, which fixes
 * the order of steps when releasing and after a failure. The duplex form adds a second block for
 * the back and a switch that picks the side for reads. File names must exist before allocation and
 * last until the files are deleted.
 */
#include <limits>
#include <new>

#include "Colour.h"
#include "win32/files.h"

namespace vq {

// ---------------------------------------------------------------------------------------
// CPlanedColorImage

CPlanedColorImage::~CPlanedColorImage() {
    // Deleting the file needs its name, so the string is freed afterwards.
    DeleteTempFiles();
    FreeName(m_front);
}

// The file name stays, so the block can be mapped again under it.
void CPlanedColorImage::FreeBlock(PlaneBlock& block) {
    delete block.mapping;
    block.mapping = nullptr;
    delete[] block.memory;
    block.memory = nullptr;
}

void CPlanedColorImage::FreeName(PlaneBlock& block) {
    delete[] block.file;
    block.file = nullptr;
}

bool CPlanedColorImage::MakeBlockPlanes(PlaneBlock& block, CImageBuffer* planes[kPlanes], BOOL useFiles) {
    FreeBlock(block);
    // Each plane keeps 32-bit positions; the block of all three is sized in 64 bits.
    if (m_planeSize == 0 || m_planeSize > kMaxImageBufferSize) return false;
    // A plane size of 1000 gives a block of 3000 bytes with views at 0, 1000 and 2000. The size_t
    // check matters in 32-bit builds, where three large planes can exceed what one allocation can
    // express.
    const ULONGLONG total = ULONGLONG(kPlanes) * m_planeSize;
    if (total > std::numeric_limits<size_t>::max()) return false;
    BYTE* base = nullptr;
    if (useFiles) {
        if (!block.file) return false;
        // A mapping that fails by throwing becomes a plain false, like the other failures here.
        try {
            block.mapping = new CFileMappedMemory(total, block.file);
        } catch (...) {
            block.mapping = nullptr;
            return false;
        }
        base = block.mapping->GetView();
    } else {
        // The limit is compared with one plane, not with the block of three; 0 means no limit.
        const DWORD limit = GetMemoryBufferLimit();
        if (limit && m_planeSize > limit) return false;
        block.memory = new (std::nothrow) BYTE[static_cast<size_t>(total)];
        base = block.memory;
    }
    if (!base) {
        FreeBlock(block);
        return false;
    }
    for (int i = 0; i < kPlanes; ++i) {
        planes[i] = new (std::nothrow) CImageBuffer(m_planeSize, base + size_t(i) * m_planeSize);
        if (!planes[i]) {
            DeletePlanes(planes);
            FreeBlock(block);
            return false;
        }
        planes[i]->SetBytesPerLine(m_pixelsPerLine);
        planes[i]->SetLines(m_planeLines);
    }
    return true;
}

BYTE* CPlanedColorImage::AllocatePlanes(BOOL useFiles) {
    ReleasePlanes();
    m_planesInMemory = useFiles ? 0 : 1;
    if (!MakeBlockPlanes(m_front, m_plane, useFiles)) return nullptr;
    SetRouting(1);
    return m_plane[0]->GetData();
}

void CPlanedColorImage::ReleasePlanes() {
    // The views go before the block they look into.
    CRawColorImage::ReleasePlanes();
    FreeBlock(m_front);
}

BOOL CPlanedColorImage::CreateTempNames(LPCSTR folder) {
    if (m_planesInMemory) return 1;
    char* name = MakeTempFileName(folder);
    if (!name) return 0;
    // The empty file goes at once; the mapping creates it again.
    DeleteFileA(name);
    // The old name is given up only once a new one exists, so a failure above leaves it in place.
    FreeName(m_front);
    m_front.file = name;
    return 1;
}

void CPlanedColorImage::DeleteTempFiles() {
    ReleasePlanes();
    if (!m_planesInMemory && m_front.file) DeleteFileA(m_front.file);
}

// ---------------------------------------------------------------------------------------
// CPlanedColorImage_Duplex

CPlanedColorImage_Duplex::~CPlanedColorImage_Duplex() {
    // Both sides are cleaned up here because the base destructor no longer reaches these
    // overrides; freeing the front name leaves it no file to delete.
    DeleteTempFiles();
    FreeName(m_back);
    FreeName(m_front);
}

BYTE* CPlanedColorImage_Duplex::AllocatePlanes(BOOL useFiles) {
    ReleasePlanes();
    m_planesInMemory = useFiles ? 0 : 1;
    // The back is made first, so a front failure has to undo it, views before block.
    if (!MakeBlockPlanes(m_back, m_backPlane, useFiles)) return nullptr;
    if (!MakeBlockPlanes(m_front, m_plane, useFiles)) {
        DeletePlanes(m_backPlane);
        FreeBlock(m_back);
        return nullptr;
    }
    SetRouting(1);
    return m_plane[0]->GetData();
}

void CPlanedColorImage_Duplex::ReleasePlanes() {
    CPlanedColorImage::ReleasePlanes();
    // The base call has already cleared the routing slots that pointed at these views.
    DeletePlanes(m_backPlane);
    FreeBlock(m_back);
}

void CPlanedColorImage_Duplex::Reset() {
    CPlanedColorImage::Reset();
    for (CImageBuffer* plane : m_backPlane)
        if (plane) plane->Reset();
    m_readBackSide = 0;
}

LONG CPlanedColorImage_Duplex::PlaneReadAt(int index, DWORD position, BYTE* destination, DWORD length,
                                           BOOL* end) {
    CImageBuffer* plane = m_readBackSide ? BackPlane(index) : Plane(index);
    return plane ? plane->ReadAt(position, destination, length, end) : -1;
}

LONG CPlanedColorImage_Duplex::PlaneRead(int index, BYTE* destination, DWORD length, BOOL* end) {
    CImageBuffer* plane = m_readBackSide ? BackPlane(index) : Plane(index);
    return plane ? plane->Read(destination, length, end) : -1;
}

CImageBuffer* CPlanedColorImage_Duplex::NextPlane() {
    m_routingIndex = NextDuplexIndex();
    return m_routing[m_routingIndex];
}

void CPlanedColorImage_Duplex::SetRouting(DWORD type) {
    CPlanedColorImage::SetRouting(type);
    // Must follow the base call, which clears slots 3 to 5.
    FillRouting(m_routing + 3, m_backPlane, type);
}

BOOL CPlanedColorImage_Duplex::CreateTempNames(LPCSTR folder) {
    if (m_planesInMemory) return 1;
    // Both names are made before their empty files go, so the second cannot repeat the first.
    char* back = MakeTempFileName(folder);
    if (!back) return 0;
    char* front = MakeTempFileName(folder);
    // The back file goes whether or not the front name was made; the stored names change only when
    // both exist.
    DeleteFileA(back);
    if (!front) {
        delete[] back;
        return 0;
    }
    DeleteFileA(front);
    FreeName(m_back);
    FreeName(m_front);
    m_back.file = back;
    m_front.file = front;
    return 1;
}

void CPlanedColorImage_Duplex::DeleteTempFiles() {
    // Comes first, since Windows does not delete a file that is still mapped.
    ReleasePlanes();
    if (m_planesInMemory) return;
    if (m_front.file) DeleteFileA(m_front.file);
    if (m_back.file) DeleteFileA(m_back.file);
}

void CPlanedColorImage_Duplex::ApplyLineOffsets() { ApplyDuplexOffsets(m_backPlane); }

BYTE* CPlanedColorImage_Duplex::BackPlaneData(int index) {
    CImageBuffer* plane = BackPlane(index);
    return plane ? plane->GetData() : nullptr;
}

CImageBuffer* CPlanedColorImage_Duplex::BackPlane(int index) {
    return index >= 0 && index < kPlanes ? m_backPlane[index] : nullptr;
}

}  // namespace vq
