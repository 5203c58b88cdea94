// The model family's reader thread: reads 24-bit pixel-interleaved data in transfers of
// whole lines, splits every pixel into the three colour planes of the colour image,
// alternates between the sides of a duplex sheet, and marks the planes ended or aborted.
#pragma once

#include "Colour.h"
#include "ReaderThread.h"

namespace vq {

class CSCImageReader_Torvi3C : public CSCImageReader {
public:
    // `image` is a CRawColorImage (one side) or a CColorImage_Duplex_Torvi3C.
    CSCImageReader_Torvi3C(CScanFunc* scanner, CRawColorImage* image, DWORD blockSize, BOOL duplex);

    BOOL SimplexLoop() override;
    BOOL DuplexLoop() override;
    // Geometry and line offsets from the pixel-size record; before the planes are made.
    virtual BOOL PrepareImage(const CSCPixelInfo_Torvi3C& record);

    // The bytes one transfer asks for: whole lines that fit the block.
    DWORD TransferLength() const;
    // Splits `length` bytes of pixels into the planes of routing entries `first` to
    // `first` + 2; answers the pixels stored in each plane.
    DWORD Split(const BYTE* data, DWORD length, int first);

private:
    CRawColorImage* ColourImage() const { return static_cast<CRawColorImage*>(m_image); }
    // Marks the planes of routing entries [first, first + 3) ended, and aborted with an
    // error status; the image itself with `image`.
    void EndPlanes(int first, int count, bool aborted);
    void WakePlanes();
};

}  // namespace vq
