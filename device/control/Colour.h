// Colour reassembly: the scanner sends each side as 24-bit pixels; the reader thread
// splits them into three colour planes (one image buffer per plane and side) and the
// consumer gets them merged back in the byte order chosen with SC_SetColorXferOrder. Each
// plane can be shifted by whole lines so that the three colours of one document line come
// together (line-offset correction); the offsets come from a colour-offset object of the
// model family, fed with values of the scanner's pixel-size record.
#pragma once

#include "ImageBuffer.h"
#include "win32/types.h"

namespace vq {

// The 16-byte answer to READ data type 0x80: four big-endian 32-bit words.
class CSCPixelInfo16 {
public:
    CSCPixelInfo16();
    virtual ~CSCPixelInfo16() = default;
    virtual DWORD GetPixelsPerLine() const;  // word 0
    virtual DWORD GetLinesPerPage() const;   // word 1
    virtual DWORD GetWord2() const;
    virtual DWORD GetWord3() const;

    BYTE* Bytes() { return m_bytes; }
    const BYTE* Bytes() const { return m_bytes; }

protected:
    DWORD Word(int index) const;
    BYTE m_bytes[16];
};

// The model family's reading of the record: its colour planes need no line offsets.
class CSCPixelInfo_Torvi3C : public CSCPixelInfo16 {
public:
    ~CSCPixelInfo_Torvi3C() override = default;
    virtual BYTE GetLineOrderCode() const { return 0; }
    virtual WORD GetLineGap() const { return 0; }
    virtual WORD GetUnusedValue() const { return 0; }
    virtual WORD GetSecondLineGap() const { return 0; }
};

// Which plane's line offset receives 0, the line delta and twice the delta.
class CColorOffset {
public:
    CColorOffset();
    virtual void SetOrder(DWORD type);
    virtual void Setup(DWORD type, DWORD resolution, DWORD lineGap, DWORD secondGap);
    virtual void GetInitialOffsets(LONG* maximum, LONG* a, LONG* b, LONG* c, LONG* extra);
    virtual void GetOffsets(LONG line, LONG* a, LONG* b, LONG* c, LONG* extra);
    virtual ~CColorOffset() = default;

    LONG OffsetA = 0;
    LONG OffsetB = 0;
    LONG OffsetC = 0;
    LONG SecondGap = 0;
    DWORD OrderType = 1;
    LONG* First = nullptr;
    LONG* Second = nullptr;
    LONG* Third = nullptr;
    DWORD LineGap = 0;
    DWORD Resolution = 1;

    CColorOffset(const CColorOffset&) = delete;
    CColorOffset& operator=(const CColorOffset&) = delete;
};

class CColorOffs_Torvi3C : public CColorOffset {
public:
    CColorOffs_Torvi3C(DWORD baseResolution, DWORD secondBaseResolution);
    void Setup(DWORD type, DWORD resolution, DWORD lineGap, DWORD secondGap) override;
    void GetInitialOffsets(LONG* maximum, LONG* a, LONG* b, LONG* c, LONG* extra) override;
    void GetOffsets(LONG line, LONG* a, LONG* b, LONG* c, LONG* extra) override;

    DWORD BaseResolution;
    DWORD SecondBaseResolution;
    LONG Delta = 0;
    LONG SecondDelta = 0;
};

// Flatbed form (base resolutions 600) and feeder form (300).
class CColorOffs_Torvi3C_FB : public CColorOffs_Torvi3C {
public:
    CColorOffs_Torvi3C_FB() : CColorOffs_Torvi3C(600, 600) {}
};
class CColorOffs_Torvi3C_ADF : public CColorOffs_Torvi3C {
public:
    CColorOffs_Torvi3C_ADF() : CColorOffs_Torvi3C(300, 300) {}
};

constexpr DWORD kMergeBlockPixels = 8192;
constexpr int kPlanes = 3;

// Bytes of one colour plane (pixels x lines), or 0 when that does not fit a buffer.
DWORD PlaneBytes(ULONGLONG pixelsPerLine, ULONGLONG lines);

// One side's colour image: three planes, the routing of incoming bytes to them and the
// merge back to chunky pixels.
class CRawColorImage : public CImageBuffer {
public:
    CRawColorImage();
    ~CRawColorImage() override;

    // CImageBuffer's operations: Allocate and Release work on the planes, writes go to
    // the routed plane, the image itself is read with ReadChunk (the merge).
    BYTE* Allocate() override;
    BOOL Release() override;
    LONG WriteAt(DWORD position, const BYTE* source, DWORD length) override;
    LONG Append(const BYTE* source, DWORD length) override;
    LONG ReadAt(DWORD position, BYTE* destination, DWORD length, BOOL* end) override;
    LONG Read(BYTE* destination, DWORD length, BOOL* end) override;
    LONG ReadChunk(BYTE* destination, DWORD length, BOOL* end) override;
    void Reset() override;

    // 1: the planes are memory buffers; 0: mapped temporary files.
    virtual BYTE* AllocatePlanes(BOOL useFiles);
    virtual void ReleasePlanes();
    // Writes and reads of plane `index` (0 to 2); the reads are the merge's.
    virtual LONG PlaneWriteAt(int index, DWORD position, const BYTE* source, DWORD length);
    virtual LONG PlaneAppend(int index, const BYTE* source, DWORD length);
    virtual LONG PlaneReadAt(int index, DWORD position, BYTE* destination, DWORD length, BOOL* end);
    virtual LONG PlaneRead(int index, BYTE* destination, DWORD length, BOOL* end);
    virtual CImageBuffer* NextPlane();
    virtual CImageBuffer* SelectFront();
    virtual CImageBuffer* SelectBack();
    virtual void SetRouting(DWORD type);
    virtual CImageBuffer* RoutingAt(int index);
    virtual BOOL CreateTempNames(LPCSTR folder);
    virtual void DeleteTempFiles();
    virtual void SetPlaneSize(DWORD size) { m_planeSize = size; }
    virtual DWORD GetPlaneSize() { return m_planeSize; }
    virtual void SetPixelsPerLine(DWORD pixels) { m_pixelsPerLine = pixels; }
    virtual DWORD GetPixelsPerLine() { return m_pixelsPerLine; }
    virtual void SetPlaneLines(DWORD lines) { m_planeLines = lines; }
    virtual DWORD GetPlaneLines() { return m_planeLines; }
    virtual BYTE* PlaneData(int index);
    virtual CImageBuffer* Plane(int index);
    virtual BYTE* CurrentPlaneData();
    virtual void ApplyLineOffsets();
    virtual void SetMergeOrder(DWORD type);

    BOOL PlanesInMemory() const { return m_planesInMemory; }
    void SetPlanesInMemory(BOOL on) { m_planesInMemory = on; }
    BOOL FrontActive() const { return m_frontActive; }
    // The planes' temporary files (null while they are memory buffers).
    const char* PlaneFile(int index) const { return m_planeFile[index]; }

protected:
    // Makes one side's three planes; on failure deletes what it made.
    bool MakePlanes(CImageBuffer* planes[kPlanes], char* const files[kPlanes], BOOL useFiles);
    static void DeletePlanes(CImageBuffer* planes[kPlanes]);
    // Three temporary names (GetTempFileName creates their empty files); all or none.
    static bool MakeTempNames(char* files[kPlanes], LPCSTR folder);
    static void DeleteNamedFiles(char* files[kPlanes], bool deleteFiles);
    static void FillRouting(CImageBuffer* entries[], CImageBuffer* const planes[kPlanes], DWORD type);
    // The two-side forms' shared steps.
    int NextDuplexIndex() const;
    void ApplyDuplexOffsets(CImageBuffer* const back[kPlanes]);

    BOOL m_planesInMemory = 1;
    BOOL m_frontActive = 1;
    DWORD m_planeSize = 0;
    DWORD m_pixelsPerLine = 0;
    DWORD m_planeLines = 0;
    char* m_planeFile[kPlanes] = {};
    CImageBuffer* m_plane[kPlanes] = {};
    CImageBuffer* m_routing[6] = {};
    int m_routingIndex = 0;
    BYTE m_mergeArea[kPlanes][kMergeBlockPixels];
    LONG m_mergeCount[kPlanes] = {};
    const BYTE* m_mergeSource[kPlanes];
};

class CRawColorImage_Duplex : public CRawColorImage {
public:
    CRawColorImage_Duplex() = default;
    ~CRawColorImage_Duplex() override;

    BYTE* AllocatePlanes(BOOL useFiles) override;
    void ReleasePlanes() override;
    void Reset() override;
    LONG PlaneReadAt(int index, DWORD position, BYTE* destination, DWORD length, BOOL* end) override;
    LONG PlaneRead(int index, BYTE* destination, DWORD length, BOOL* end) override;
    CImageBuffer* NextPlane() override;
    void SetRouting(DWORD type) override;
    BOOL CreateTempNames(LPCSTR folder) override;
    void DeleteTempFiles() override;
    void ApplyLineOffsets() override;

    // 1: the merge reads the back planes.
    virtual void SetReadBackSide(BOOL on) { m_readBackSide = on; }
    virtual BYTE* BackPlaneData(int index);
    virtual CImageBuffer* BackPlane(int index);

    BOOL ReadBackSide() const { return m_readBackSide; }
    const char* BackFile(int index) const { return m_backFile[index]; }

protected:
    BOOL m_readBackSide = 0;
    char* m_backFile[kPlanes] = {};
    CImageBuffer* m_backPlane[kPlanes] = {};
};

// The model family's two-side image.
class CColorImage_Duplex_Torvi3C : public CRawColorImage_Duplex {};

// One side's colour image whose three planes share one allocation of three times
// PlaneSize (memory, or one mapped temporary file); the planes are views over its thirds.
class CPlanedColorImage : public CRawColorImage {
public:
    CPlanedColorImage() = default;
    ~CPlanedColorImage() override;

    BYTE* AllocatePlanes(BOOL useFiles) override;
    void ReleasePlanes() override;
    BOOL CreateTempNames(LPCSTR folder) override;
    void DeleteTempFiles() override;

    // The side's temporary file (null while the planes are in memory).
    const char* BlockFile() const { return m_front.file; }

protected:
    struct PlaneBlock {
        BYTE* memory = nullptr;
        CFileMappedMemory* mapping = nullptr;
        char* file = nullptr;
    };
    // Makes the block and three views over it; on failure keeps neither.
    bool MakeBlockPlanes(PlaneBlock& block, CImageBuffer* planes[kPlanes], BOOL useFiles);
    static void FreeBlock(PlaneBlock& block);
    static void FreeName(PlaneBlock& block);

    PlaneBlock m_front;
};

class CPlanedColorImage_Duplex : public CPlanedColorImage {
public:
    CPlanedColorImage_Duplex() = default;
    ~CPlanedColorImage_Duplex() override;

    BYTE* AllocatePlanes(BOOL useFiles) override;
    void ReleasePlanes() override;
    void Reset() override;
    LONG PlaneReadAt(int index, DWORD position, BYTE* destination, DWORD length, BOOL* end) override;
    LONG PlaneRead(int index, BYTE* destination, DWORD length, BOOL* end) override;
    CImageBuffer* NextPlane() override;
    void SetRouting(DWORD type) override;
    BOOL CreateTempNames(LPCSTR folder) override;
    void DeleteTempFiles() override;
    void ApplyLineOffsets() override;

    virtual void SetReadBackSide(BOOL on) { m_readBackSide = on; }
    virtual BYTE* BackPlaneData(int index);
    virtual CImageBuffer* BackPlane(int index);

    BOOL ReadBackSide() const { return m_readBackSide; }
    const char* BackBlockFile() const { return m_back.file; }

protected:
    BOOL m_readBackSide = 0;
    PlaneBlock m_back;
    CImageBuffer* m_backPlane[kPlanes] = {};
};

}  // namespace vq
