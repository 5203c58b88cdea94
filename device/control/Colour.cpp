/*
 * Splits colour data into three planes per side and merges the planes back into three-byte pixels.
 * Writes go to the plane that the current index selects in a six-slot routing table: slots 0 to 2
 * for the front, 3 to 5 for the back. ReadChunk takes equal runs from the planes and interleaves
 * them through the merge-source pointers. Colour offsets become starting read positions in the
 * duplex image. Sizes come first, then temporary names if the planes are files, then allocation,
 * and only then a routing order.
 */
#include "Colour.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "win32/files.h"

namespace vq {

// ---------------------------------------------------------------------------------------
// Pixel-size record

CSCPixelInfo16::CSCPixelInfo16() { std::memset(m_bytes, 0, sizeof(m_bytes)); }

// Builds the value from the top byte down, so the host's byte order does not matter: 00 00 09 F6
// gives 2550. The index must be 0 to 3.
DWORD CSCPixelInfo16::Word(int index) const {
    const BYTE* p = m_bytes + 4 * index;
    return (DWORD(p[0]) << 24) | (DWORD(p[1]) << 16) | (DWORD(p[2]) << 8) | p[3];
}

DWORD CSCPixelInfo16::GetPixelsPerLine() const { return Word(0); }
DWORD CSCPixelInfo16::GetLinesPerPage() const { return Word(1); }
DWORD CSCPixelInfo16::GetWord2() const { return Word(2); }
DWORD CSCPixelInfo16::GetWord3() const { return Word(3); }

// ---------------------------------------------------------------------------------------
// Colour offsets

CColorOffset::CColorOffset() { SetOrder(1); }

// The pointers lead to the object's own offset fields, which is why the class forbids copying.
// Type 4 puts B first, then C, then A; a type outside 2 to 6 gives A, B, C.
void CColorOffset::SetOrder(DWORD type) {
    OrderType = type;
    switch (type) {
    case 2: First = &OffsetA; Second = &OffsetC; Third = &OffsetB; break;
    case 3: First = &OffsetB; Second = &OffsetA; Third = &OffsetC; break;
    case 4: First = &OffsetB; Second = &OffsetC; Third = &OffsetA; break;
    case 5: First = &OffsetC; Second = &OffsetA; Third = &OffsetB; break;
    case 6: First = &OffsetC; Second = &OffsetB; Third = &OffsetA; break;
    default: First = &OffsetA; Second = &OffsetB; Third = &OffsetC; break;
    }
}

void CColorOffset::Setup(DWORD type, DWORD resolution, DWORD lineGap, DWORD secondGap) {
    SetOrder(type);
    Resolution = resolution;
    LineGap = lineGap;
    SecondGap = static_cast<LONG>(secondGap);
}

void CColorOffset::GetInitialOffsets(LONG* maximum, LONG* a, LONG* b, LONG* c, LONG* extra) {
    if (maximum) *maximum = 0;
    if (a) *a = OffsetA;
    if (b) *b = OffsetB;
    if (c) *c = OffsetC;
    if (extra) *extra = 0;
}

void CColorOffset::GetOffsets(LONG line, LONG* a, LONG* b, LONG* c, LONG* extra) {
    if (a) *a = line + OffsetA;
    if (b) *b = line + OffsetB;
    if (c) *c = line + OffsetC;
    if (extra) *extra = line;
}

CColorOffs_Torvi3C::CColorOffs_Torvi3C(DWORD baseResolution, DWORD secondBaseResolution)
    : BaseResolution(baseResolution), SecondBaseResolution(secondBaseResolution) {}

namespace {
// Scales a gap from the base resolution to the requested one, rounding down: a gap of 8 at base
// 600 becomes 4 at 300 and 2 at 200. The cap keeps twice the result within a LONG, as
// GetInitialOffsets doubles it.
LONG LineDelta(DWORD resolution, DWORD gap, DWORD base) {
    if (base == 0) return 0;
    const ULONGLONG delta = ULONGLONG(resolution) * gap / base;
    return static_cast<LONG>(std::min<ULONGLONG>(delta, 0x3FFFFFFF));
}
}  // namespace

void CColorOffs_Torvi3C::Setup(DWORD type, DWORD resolution, DWORD lineGap, DWORD secondGap) {
    SetOrder(type);
    Resolution = resolution;
    LineGap = lineGap;
    SecondGap = static_cast<LONG>(secondGap);
    Delta = LineDelta(Resolution, LineGap, BaseResolution);
    SecondDelta = LineDelta(Resolution, secondGap, SecondBaseResolution);
}

// Refreshes all three offsets through the order pointers. With order type 4 and a delta of 4, B
// gets 0, C gets 4, A gets 8, and the maximum is 8.
void CColorOffs_Torvi3C::GetInitialOffsets(LONG* maximum, LONG* a, LONG* b, LONG* c, LONG* extra) {
    *First = 0;
    *Second = Delta;
    *Third = 2 * Delta;
    if (maximum) *maximum = 2 * Delta;
    if (a) *a = OffsetA;
    if (b) *b = OffsetB;
    if (c) *c = OffsetC;
    if (extra) *extra = SecondDelta;
}

void CColorOffs_Torvi3C::GetOffsets(LONG line, LONG* a, LONG* b, LONG* c, LONG* extra) {
    if (a) *a = line + OffsetA;
    if (b) *b = line + OffsetB;
    if (c) *c = line + OffsetC;
    if (extra) *extra = SecondDelta;
}

DWORD PlaneBytes(ULONGLONG pixelsPerLine, ULONGLONG lines) {
    if (pixelsPerLine == 0 || lines == 0) return 0;
    // Each factor is checked before multiplying, so the 64-bit product cannot wrap round and slip
    // under the limit.
    if (pixelsPerLine > kMaxImageBufferSize || lines > kMaxImageBufferSize) return 0;
    const ULONGLONG bytes = pixelsPerLine * lines;
    return bytes > kMaxImageBufferSize ? 0 : static_cast<DWORD>(bytes);
}

// ---------------------------------------------------------------------------------------
// CRawColorImage

CRawColorImage::CRawColorImage() {
    // The merge-source pointers have no initialiser, so the SetMergeOrder call below must come
    // before any ReadChunk.
    BitsPerPixel = 24;
    Attribute1 = 1;
    SetMergeOrder(1);
}

CRawColorImage::~CRawColorImage() {
    // The duplex image has already removed its planes and names; this is one side's.
    DeleteTempFiles();
    for (char*& name : m_planeFile) {
        delete[] name;
        name = nullptr;
    }
}

BYTE* CRawColorImage::Allocate() { return AllocatePlanes(m_planesInMemory ? 0 : 1); }

BOOL CRawColorImage::Release() {
    ReleasePlanes();
    return 1;
}

void CRawColorImage::DeletePlanes(CImageBuffer* planes[kPlanes]) {
    for (int i = 0; i < kPlanes; ++i) {
        delete planes[i];
        planes[i] = nullptr;
    }
}

// The array must hold only nulls on entry: an old plane would be overwritten without being
// deleted. The callers therefore release their planes first.
bool CRawColorImage::MakePlanes(CImageBuffer* planes[kPlanes], char* const files[kPlanes], BOOL useFiles) {
    for (int i = 0; i < kPlanes; ++i) {
        CImageBuffer* plane = nullptr;
        if (useFiles) {
            auto* mapped = new (std::nothrow) CImageFileMappedBuffer();
            if (mapped && !mapped->SetFileName(files[i])) {
                delete mapped;
                mapped = nullptr;
            }
            plane = mapped;
        } else {
            plane = new (std::nothrow) CImageBuffer();
        }
        if (!plane) {
            DeletePlanes(planes);
            return false;
        }
        // Stored before Allocate, so that DeletePlanes also removes this plane if its allocation
        // fails.
        planes[i] = plane;
        plane->SetSize(m_planeSize);
        plane->SetBytesPerLine(m_pixelsPerLine);
        plane->SetLines(m_planeLines);
        if (!plane->Allocate()) {
            DeletePlanes(planes);
            return false;
        }
    }
    return true;
}

// Plane size, line width and line count must be set beforehand. The old planes are gone even if
// this fails. Routing returns to type 1, so another order has to be set afterwards.
BYTE* CRawColorImage::AllocatePlanes(BOOL useFiles) {
    ReleasePlanes();
    m_planesInMemory = useFiles ? 0 : 1;
    if (!MakePlanes(m_plane, m_planeFile, useFiles)) return nullptr;
    SetRouting(1);
    return m_plane[0]->GetData();
}

// The routing slots only borrow the planes, so all six are cleared with them; WriteAt and Append
// then return 0 instead of reaching a deleted plane.
void CRawColorImage::ReleasePlanes() {
    DeletePlanes(m_plane);
    std::fill(std::begin(m_routing), std::end(m_routing), nullptr);
}

LONG CRawColorImage::WriteAt(DWORD position, const BYTE* source, DWORD length) {
    CImageBuffer* plane = m_routing[m_routingIndex];
    return plane ? plane->WriteAt(position, source, length) : 0;
}

LONG CRawColorImage::Append(const BYTE* source, DWORD length) {
    CImageBuffer* plane = m_routing[m_routingIndex];
    return plane ? plane->Append(source, length) : 0;
}

// ReadAt and Read deliver nothing and never report an end, so a loop that waits for the end must
// use ReadChunk.
LONG CRawColorImage::ReadAt(DWORD, BYTE*, DWORD, BOOL* end) {
    if (end) *end = FALSE;
    return 0;
}

LONG CRawColorImage::Read(BYTE*, DWORD, BOOL* end) {
    if (end) *end = FALSE;
    return 0;
}

namespace {
// The plane of colour `index` that the merge reads: a duplex image reads its back planes
// once switched to them.
CImageBuffer* PlaneBeingRead(CRawColorImage* image, int index) {
    // Neither duplex class derives from the other, so each needs its own cast. The choice must
    // match their PlaneRead, or ReadChunk would set back a plane it did not read.
    if (auto* duplex = dynamic_cast<CRawColorImage_Duplex*>(image); duplex && duplex->ReadBackSide())
        return duplex->BackPlane(index);
    if (auto* duplex = dynamic_cast<CPlanedColorImage_Duplex*>(image); duplex && duplex->ReadBackSide())
        return duplex->BackPlane(index);
    return image->Plane(index);
}
}  // namespace

// Returns the bytes written, or -1 if a plane read fails, even after merged blocks. At 24 bits a
// length of 30000 is 10000 pixels: one block of 8192 and a rest of 1808.
LONG CRawColorImage::ReadChunk(BYTE* destination, DWORD length, BOOL* end) {
    if (end) *end = FALSE;
    if (!destination) return -1;
    const DWORD bits = BitsPerPixel ? BitsPerPixel : 24;
    const ULONGLONG pixels = ULONGLONG(length) * 8 / bits;
    const ULONGLONG blocks = pixels / kMergeBlockPixels;
    const DWORD rest = static_cast<DWORD>(pixels % kMergeBlockPixels);

    ULONGLONG written = 0;
    auto mergeBlock = [&](DWORD want) -> LONG {
        BOOL planeEnd[kPlanes] = {FALSE, FALSE, FALSE};
        for (int i = 0; i < kPlanes; ++i) {
            m_mergeCount[i] = PlaneRead(i, m_mergeArea[i], want, &planeEnd[i]);
            if (m_mergeCount[i] < 0) return -1;
        }
        // If the planes deliver 8192, 8192 and 8000 bytes, 8000 pixels are merged and the first
        // two planes go back by 192.
        const DWORD n = static_cast<DWORD>(std::min({m_mergeCount[0], m_mergeCount[1], m_mergeCount[2]}));
        // A plane that delivered more than the others keeps the excess for the next read:
        // those bytes were taken from it but are not merged now. The page ends with the
        // plane that limited the merge.
        bool ended = false;
        for (int i = 0; i < kPlanes; ++i) {
            const DWORD extra = static_cast<DWORD>(m_mergeCount[i]) - n;
            if (extra == 0) {
                // The end reported by a plane with excess does not count, because that plane still
                // has bytes to deliver.
                if (planeEnd[i]) ended = true;
                continue;
            }
            if (CImageBuffer* plane = PlaneBeingRead(this, i)) plane->SetReadPos(plane->GetReadPos() - extra);
        }
        if (ended && end) *end = TRUE;
        BYTE* out = destination + written;
        const BYTE* s0 = m_mergeSource[0];
        const BYTE* s1 = m_mergeSource[1];
        const BYTE* s2 = m_mergeSource[2];
        for (DWORD p = 0; p < n; ++p) {
            out[3 * p] = s0[p];
            out[3 * p + 1] = s1[p];
            out[3 * p + 2] = s2[p];
        }
        written += 3ull * n;
        return static_cast<LONG>(n);
    };

    bool equal = true;
    for (ULONGLONG b = 0; b < blocks; ++b) {
        const LONG n = mergeBlock(kMergeBlockPixels);
        if (n < 0) return -1;
        equal = m_mergeCount[0] == m_mergeCount[1] && m_mergeCount[1] == m_mergeCount[2];
        // A short block means a plane has ended; nothing more comes in this call.
        if (static_cast<DWORD>(n) < kMergeBlockPixels) return static_cast<LONG>(written);
    }
    if (rest && equal && mergeBlock(rest) < 0) return -1;
    return static_cast<LONG>(written);
}

void CRawColorImage::Reset() {
    CImageBuffer::Reset();
    for (CImageBuffer* plane : m_plane)
        if (plane) plane->Reset();
    m_routingIndex = 0;
}

LONG CRawColorImage::PlaneWriteAt(int index, DWORD position, const BYTE* source, DWORD length) {
    CImageBuffer* plane = Plane(index);
    return plane ? plane->WriteAt(position, source, length) : 0;
}

LONG CRawColorImage::PlaneAppend(int index, const BYTE* source, DWORD length) {
    CImageBuffer* plane = Plane(index);
    return plane ? plane->Append(source, length) : 0;
}

LONG CRawColorImage::PlaneReadAt(int index, DWORD position, BYTE* destination, DWORD length, BOOL* end) {
    CImageBuffer* plane = Plane(index);
    return plane ? plane->ReadAt(position, destination, length, end) : -1;
}

LONG CRawColorImage::PlaneRead(int index, BYTE* destination, DWORD length, BOOL* end) {
    CImageBuffer* plane = Plane(index);
    return plane ? plane->Read(destination, length, end) : -1;
}

CImageBuffer* CRawColorImage::NextPlane() {
    m_routingIndex = m_routingIndex >= 2 ? 0 : m_routingIndex + 1;
    return m_routing[m_routingIndex];
}

CImageBuffer* CRawColorImage::SelectFront() {
    m_routingIndex = 0;
    m_frontActive = 1;
    return m_routing[0];
}

// A one-sided image leaves slots 3 to 5 null, so there this returns null and writes return 0.
CImageBuffer* CRawColorImage::SelectBack() {
    m_routingIndex = 3;
    m_frontActive = 0;
    return m_routing[3];
}

// Each row lists the plane for each successive slot: type 4 routes to plane 1, then 2, then 0. A
// type outside 1 to 6 uses row 0, which equals type 5, while the fallback of SetMergeOrder is 0,
// 1, 2.
void CRawColorImage::FillRouting(CImageBuffer* entries[], CImageBuffer* const planes[kPlanes], DWORD type) {
    static const int kOrder[7][3] = {{2, 0, 1}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const int* order = kOrder[type >= 1 && type <= 6 ? type : 0];
    for (int i = 0; i < kPlanes; ++i) entries[i] = planes[order[i]];
}

void CRawColorImage::SetRouting(DWORD type) {
    // This clears the back slots too, so an overriding class must fill them after calling this
    // method.
    std::fill(std::begin(m_routing), std::end(m_routing), nullptr);
    FillRouting(m_routing, m_plane, type);
}

CImageBuffer* CRawColorImage::RoutingAt(int index) {
    return index >= 0 && index < 6 ? m_routing[index] : nullptr;
}

// The new names are handed over only when all three exist. A failure removes the files made so far
// and leaves the caller's old names in place; success frees the old strings.
bool CRawColorImage::MakeTempNames(char* files[kPlanes], LPCSTR folder) {
    char* made[kPlanes] = {};
    for (int i = 0; i < kPlanes; ++i) {
        made[i] = MakeTempFileName(folder);
        if (!made[i]) {
            for (int j = 0; j < i; ++j) {
                DeleteFileA(made[j]);
                delete[] made[j];
            }
            return false;
        }
    }
    for (int i = 0; i < kPlanes; ++i) {
        delete[] files[i];
        files[i] = made[i];
    }
    return true;
}

void CRawColorImage::DeleteNamedFiles(char* files[kPlanes], bool deleteFiles) {
    if (!deleteFiles) return;
    for (int i = 0; i < kPlanes; ++i)
        if (files[i]) DeleteFileA(files[i]);
}

BOOL CRawColorImage::CreateTempNames(LPCSTR folder) {
    if (m_planesInMemory) return 1;
    if (!MakeTempNames(m_planeFile, folder)) return 0;
    // The empty files go once all names are made (a name whose file is gone could be
    // handed out again); the mapping creates them again.
    DeleteNamedFiles(m_planeFile, true);
    return 1;
}

// The planes go first because Windows does not delete a file that is still mapped.
void CRawColorImage::DeleteTempFiles() {
    ReleasePlanes();
    DeleteNamedFiles(m_planeFile, !m_planesInMemory);
}

BYTE* CRawColorImage::PlaneData(int index) {
    CImageBuffer* plane = Plane(index);
    return plane ? plane->GetData() : nullptr;
}

CImageBuffer* CRawColorImage::Plane(int index) { return index >= 0 && index < kPlanes ? m_plane[index] : nullptr; }

BYTE* CRawColorImage::CurrentPlaneData() {
    CImageBuffer* plane = m_routing[m_routingIndex];
    return plane ? plane->GetData() : nullptr;
}

// The one-sided image reads its planes from the start and applies no colour offset.
void CRawColorImage::ApplyLineOffsets() {
    for (CImageBuffer* plane : m_plane)
        if (plane) plane->SetReadPos(0);
}

// Output byte i of a pixel comes from plane order[i], so type 6 writes planes 2, 1, 0. Only
// pointers change; the plane data stays as it is.
void CRawColorImage::SetMergeOrder(DWORD type) {
    static const int kOrder[7][3] = {{0, 1, 2}, {0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    const int* order = kOrder[type >= 1 && type <= 6 ? type : 0];
    for (int i = 0; i < kPlanes; ++i) m_mergeSource[i] = m_mergeArea[order[i]];
}

// ---------------------------------------------------------------------------------------
// CRawColorImage_Duplex

CRawColorImage_Duplex::~CRawColorImage_Duplex() {
    // The base destructor no longer reaches the overrides of this class, so both sides are cleaned
    // up here. Clearing the front names keeps the base destructor from deleting those files a
    // second time.
    DeleteTempFiles();
    for (int i = 0; i < kPlanes; ++i) {
        delete[] m_backFile[i];
        m_backFile[i] = nullptr;
        delete[] m_planeFile[i];
        m_planeFile[i] = nullptr;
    }
}

// Both sides get their planes or neither does: a front failure also deletes the finished back
// planes.
BYTE* CRawColorImage_Duplex::AllocatePlanes(BOOL useFiles) {
    ReleasePlanes();
    m_planesInMemory = useFiles ? 0 : 1;
    if (!MakePlanes(m_backPlane, m_backFile, useFiles)) return nullptr;
    if (!MakePlanes(m_plane, m_planeFile, useFiles)) {
        DeletePlanes(m_backPlane);
        return nullptr;
    }
    SetRouting(1);
    return m_plane[0]->GetData();
}

void CRawColorImage_Duplex::ReleasePlanes() {
    CRawColorImage::ReleasePlanes();
    DeletePlanes(m_backPlane);
}

void CRawColorImage_Duplex::Reset() {
    CRawColorImage::Reset();
    for (CImageBuffer* plane : m_backPlane)
        if (plane) plane->Reset();
    m_readBackSide = 0;
}

LONG CRawColorImage_Duplex::PlaneReadAt(int index, DWORD position, BYTE* destination, DWORD length, BOOL* end) {
    CImageBuffer* plane = m_readBackSide ? BackPlane(index) : Plane(index);
    return plane ? plane->ReadAt(position, destination, length, end) : -1;
}

// ReadChunk reads through this virtual call, so one switch moves the whole merge to the back side.
// PlaneWriteAt and PlaneAppend are not overridden and address the front planes.
LONG CRawColorImage_Duplex::PlaneRead(int index, BYTE* destination, DWORD length, BOOL* end) {
    CImageBuffer* plane = m_readBackSide ? BackPlane(index) : Plane(index);
    return plane ? plane->Read(destination, length, end) : -1;
}

// Stays in the active side's slots: 0, 1, 2, 0 for the front and 3, 4, 5, 3 for the back. An index
// from the other half restarts at the active side's first slot.
int CRawColorImage::NextDuplexIndex() const {
    if (m_frontActive) return m_routingIndex >= 2 ? 0 : m_routingIndex + 1;
    return (m_routingIndex >= 5 || m_routingIndex < 3) ? 3 : m_routingIndex + 1;
}

CImageBuffer* CRawColorImage_Duplex::NextPlane() {
    m_routingIndex = NextDuplexIndex();
    return m_routing[m_routingIndex];
}

void CRawColorImage_Duplex::SetRouting(DWORD type) {
    CRawColorImage::SetRouting(type);
    FillRouting(m_routing + 3, m_backPlane, type);
}

// All six files exist before the first is removed, so the two sides cannot be given the same name.
BOOL CRawColorImage_Duplex::CreateTempNames(LPCSTR folder) {
    if (m_planesInMemory) return 1;
    if (!MakeTempNames(m_backFile, folder)) return 0;
    if (!MakeTempNames(m_planeFile, folder)) {
        DeleteNamedFiles(m_backFile, true);
        for (char*& name : m_backFile) {
            delete[] name;
            name = nullptr;
        }
        return 0;
    }
    DeleteNamedFiles(m_backFile, true);
    DeleteNamedFiles(m_planeFile, true);
    return 1;
}

void CRawColorImage_Duplex::DeleteTempFiles() {
    ReleasePlanes();
    DeleteNamedFiles(m_planeFile, !m_planesInMemory);
    DeleteNamedFiles(m_backFile, !m_planesInMemory);
}

void CRawColorImage_Duplex::ApplyLineOffsets() { ApplyDuplexOffsets(m_backPlane); }

// Turns line offsets into starting read positions, the same for both sides: 4 lines of 2550 bytes
// start at 10200. Positions stop at the plane's size, and a negative offset or no offset object
// means 0. As the merge ends with the shortest plane, offsets of 0, 4 and 8 yield 8 lines fewer
// than the planes hold.
void CRawColorImage::ApplyDuplexOffsets(CImageBuffer* const back[kPlanes]) {
    LONG maximum = 0, offset[kPlanes] = {}, extra = 0;
    if (m_colorOffset) m_colorOffset->GetInitialOffsets(&maximum, &offset[0], &offset[1], &offset[2], &extra);
    for (int i = 0; i < kPlanes; ++i) {
        for (CImageBuffer* plane : {m_plane[i], back[i]}) {
            if (!plane) continue;
            const ULONGLONG lines = offset[i] > 0 ? static_cast<ULONGLONG>(offset[i]) : 0;
            const ULONGLONG pos = std::min<ULONGLONG>(lines * plane->GetBytesPerLine(), plane->GetSize());
            plane->SetReadPos(static_cast<DWORD>(pos));
        }
    }
}

BYTE* CRawColorImage_Duplex::BackPlaneData(int index) {
    CImageBuffer* plane = BackPlane(index);
    return plane ? plane->GetData() : nullptr;
}

CImageBuffer* CRawColorImage_Duplex::BackPlane(int index) {
    return index >= 0 && index < kPlanes ? m_backPlane[index] : nullptr;
}

}  // namespace vq
