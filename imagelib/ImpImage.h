// The image object of the image class library: the plain descriptor IMP_IMAGE, the image
// class CImpImage with its shared, reference-counted pixel buffer, the library exception
// CImpException, the growable array MEM_BUFFER and the scope guard ImpAutoRelease.
//
// The member layouts of IMP_IMAGE and CImpImage are part of this library's interface:
// image modules construct CImpImage objects in their own code and read the descriptor
// fields directly, so fields are never added, removed or reordered.
#pragma once

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "win32/types.h"

// Exported classes keep default visibility on both sides of the library boundary, so
// that their type information is one and the same in every module.
#ifndef PICTKIT_API
#define PICTKIT_API __attribute__((visibility("default")))
#endif

// Exception and status codes of the library (thrown in CImpException, returned by the
// functions that report instead of throwing, thrown as a bare LONG by MEM_BUFFER).
#define IMP_ERR_INVALID_ARG ((LONG)0xE0002401)   // bad descriptor, depth, rectangle, resolution ...
#define IMP_ERR_MISSING ((LONG)0xE0002402)       // missing buffer/handle/case, outside library failed
#define IMP_ERR_FILE_READ ((LONG)0xE0002410)     // file cannot be opened or read
#define IMP_ERR_FILE_WRITE ((LONG)0xE0002411)    // file or format cannot be written
#define IMP_ERR_JFIF ((LONG)0xE0002412)          // JPEG data in memory is not valid JFIF
#define IMP_ERR_NO_MEMORY ((LONG)0xC0000008)     // memory exhausted
#define IMP_ERR_WIN32_BASE ((LONG)0xC0000000)    // OR a Windows error code

struct tiff;            // an open TIFF file of the TIFF library
struct tag_CImageInfo;  // the file-information list (ImpFile.h)

// Plain image descriptor. Rows are `xbyte` bytes apart, row 0 first; 1-bit rows hold the
// leftmost pixel in the most significant bit, 1 = black.
struct IMP_IMAGE {
    BYTE* img;   // first byte of row 0, 4-byte aligned
    LONG width;  // pixels per row
    LONG height; // rows
    LONG xbyte;  // bytes from one row to the next, a multiple of 4
    LONG xres;   // dots per inch
    LONG yres;   // dots per inch
};

// The library's exception, thrown by value.
class PICTKIT_API CImpException {
public:
    // text: source-file path or message (null: empty); cut to 127 characters.
    CImpException(LONG code, const char* text, LONG line);
    // printf-style message, formatted into 256 characters of which 127 are kept.
    CImpException(LONG code, LONG line, const char* format, ...) __attribute__((format(printf, 4, 5)));

    LONG code;
    LONG line;
    char text[128];
};

class PICTKIT_API CImpImage : public IMP_IMAGE {
public:
    // The shared buffer record: one per distinct buffer, deleted when its count falls to 0.
    struct ImageFolder {
        BYTE* buffer;
        LONG count; // images that use the buffer
        LONG hold;  // nonzero: the library never frees the buffer
    };

    CImpImage();
    CImpImage(LONG width, LONG height, LONG xres, LONG yres, int bpp);
    CImpImage(const IMP_IMAGE& desc, int bpp);
    CImpImage(const CImpImage& other);
    // A derived class that overrides ImageFree must call Delete() in its own destructor:
    // by the time this one runs, only the class's own ImageFree is reachable.
    virtual ~CImpImage();

    // Buffers.
    CImpImage& Create(LONG width, LONG height, LONG xres, LONG yres, int bpp);
    CImpImage& Set(BYTE* img, LONG width, LONG height, LONG xbyte, LONG xres, LONG yres, int bpp);
    CImpImage& Set(const IMP_IMAGE& desc, int bpp);
    CImpImage& Set(const CImpImage& other);
    CImpImage& operator=(const CImpImage& other);
    CImpImage& operator=(const IMP_IMAGE& desc);
    CImpImage& operator=(const BITMAPINFOHEADER& dib);
    CImpImage& Delete();
    CImpImage& Hold(int hold);
    bool Eq(const CImpImage& other) const;

    // Accessors and helpers.
    BYTE* lp(LONG y) const { return img + (ptrdiff_t)y * xbyte; }
    int bpp() const { return m_bitcnt; }
    unsigned GetJpegWriteSamplingFactor() const;
    void SetJpegWriteSamplingFactor(unsigned code);
    unsigned GetJpegReadSamplingFactor() const;
    void SetJpegReadSamplingFactor(unsigned code);
    static bool valid_bitcnt(int bpp);
    static LONG checkRect(const IMP_IMAGE* image, const RECT* in, RECT* out);
    static int RGB2Y(int r, int g, int b);
    static void L2RGB(BYTE* r, BYTE* g, BYTE* b, LONG rgb);

    // Millimetres and dots (25.4 mm to the inch).
    int mm2dot(double mm) const;
    double dot2mm(int dots) const;
    static int mm2dot(double mm, LONG dpi);
    static int mm_to_dot(double mm, LONG dpi);
    static double mm2dot2(double mm, LONG dpi);
    static double dot2mm(int dots, LONG dpi);
    static double dot_to_mm(int dots, LONG dpi);

    // Pixel counting and projections (1-bit images; counts are saturated at 32767).
    LONG Count(const RECT* rect = nullptr) const;
    CImpImage& yProj(short* counts, const RECT* rect);
    const CImpImage& yProj(short* counts, const RECT* rect) const;
    CImpImage& yProj(short* counts, LONG left, LONG right, LONG top, LONG bottom);
    const CImpImage& yProj(short* counts, LONG left, LONG right, LONG top, LONG bottom) const;
    CImpImage& xProj(short* counts, const RECT* rect);
    const CImpImage& xProj(short* counts, const RECT* rect) const;
    CImpImage& xProj(short* counts, LONG left, LONG right, LONG top, LONG bottom);
    const CImpImage& xProj(short* counts, LONG left, LONG right, LONG top, LONG bottom) const;

    // Combinations (this image receives the result).
    CImpImage& And(const IMP_IMAGE& other);
    CImpImage& Or(const IMP_IMAGE& other);
    CImpImage& Xor(const IMP_IMAGE& other);
    CImpImage& Andnot(const IMP_IMAGE& other);
    CImpImage& Andnot(const IMP_IMAGE& a, const IMP_IMAGE& b);
    CImpImage& Not();
    CImpImage& Add(const CImpImage& other);
    CImpImage& Sub(const CImpImage& other);
    CImpImage& Diff(const CImpImage& other);

    // Clear, fill, raster import, copy and duplication.
    CImpImage& Clear(LONG left, LONG top, LONG right, LONG bottom);
    CImpImage& Clear(const RECT* rect = nullptr);
    CImpImage& Fill(LONG left, LONG top, LONG right, LONG bottom, LONG value);
    CImpImage& Fill(const RECT* rect, LONG value);
    CImpImage& Convert(const IMP_IMAGE* src, int swap = 0, const RECT* rect = nullptr);
    CImpImage Copy(LONG left, LONG top, LONG right, LONG bottom, int bpp = 0) const;
    CImpImage Copy(const RECT* rect = nullptr, int bpp = 0) const;
    CImpImage Dup(int bpp = 0) const;

    // 256-entry tables indexed by a byte: its set bits; and its first black run
    // (MSB set: length of the leading 1 run; clear: leading 0 bits << 4, 0x80 for 0).
    static const BYTE BIT_NUMBER[256];
    static const BYTE TBL_FSTBLK[256];

    // Pixel access and drawing, any depth. Colours: 1-bit 0 white, else black; 8-bit the
    // grey byte; 24-bit 0xRRGGBB; -1 is black in every depth. Operations: 0 set, 1 AND NOT,
    // 2 XOR, 3 add saturating at 255, 4 subtract saturating at 0. Whatever falls outside
    // the image is skipped; reads outside give white.
    bool isIn(const POINT& pt) const;
    LONG getPix(LONG x, LONG y) const;
    LONG getPix(const POINT& pt) const;
    bool isPlot(LONG x, LONG y) const;
    bool isPlot(const POINT& pt) const;
    CImpImage& setPix(LONG x, LONG y, LONG colour);
    CImpImage& setPix(const POINT& pt, LONG colour);
    CImpImage& Plot(LONG x, LONG y, int op, LONG colour);
    CImpImage& Plot(const POINT& pt, int op, LONG colour);
    // A band of `lineWidth` pixels (at most 118); 0 or less draws nothing.
    CImpImage& Line(LONG x1, LONG y1, LONG x2, LONG y2, int op, int lineWidth, LONG colour);
    CImpImage& Line(const POINT& p1, const POINT& p2, int op, int lineWidth, LONG colour);
    // lineWidth > 0: the outline; 0 or less: the filled rectangle (the operation unused).
    CImpImage& Box(LONG left, LONG top, LONG right, LONG bottom, int op, int lineWidth, LONG colour);
    CImpImage& Box(const RECT& rect, int op, int lineWidth, LONG colour);
    // Horizontal radius radius x aspect; lineWidth 0 or less fills.
    CImpImage& Circle(LONG cx, LONG cy, LONG radius, int lineWidth, LONG colour, double aspect = 1.0);
    CImpImage& Circle(const POINT& centre, LONG radius, int lineWidth, LONG colour, double aspect = 1.0);

    // 3 x 3 median of an 8-bit image; the outer ring keeps its values.
    CImpImage& Median();
    // A frame of n pixels along the four borders in one colour (negative: 0).
    CImpImage& Mizohori(LONG n, LONG colour);
    CImpImage& Mizohori(LONG colour);
    // Otsu's threshold of a histogram; `prob` receives the probabilities. A negative total
    // with prob[entries] == 0.0 asks for the separation measure in that extra slot.
    static int threshold_otsu(const int* hist, int entries, int total, double* prob);
    static int threshold_otsu(const int* hist, int total, double* prob);
    // The threshold of the 8-bit pixels of a rectangle (null: the whole image); with a ratio
    // above 0 also the thresholds moved toward the two class means by that ratio.
    int Otsu(const RECT* rect = nullptr, double ratio = 0.0, int* upper = nullptr, int* lower = nullptr) const;

    // Grey filters of 8-bit images (24-bit: channel by channel, but for the gradient). The
    // dispatcher takes the kind 0 to 6 and the filter's parameter.
    static CImpImage& gray_filter(CImpImage* image, int kind, int param);
    CImpImage& Laplacian(int variant = 0);
    CImpImage& Linedetect();
    CImpImage& Sobel(int mode = 0);
    CImpImage& Roberts();
    CImpImage& Average();
    CImpImage& Gaussian(int size = 0);
    // 24-bit result: (direction << 22) + magnitude, most significant byte first.
    CImpImage& Gradient(int size = 0);
    // The clipped Laplacian of one pixel of an 8-bit raster.
    static LONG lap8(const unsigned char* pixel, LONG stride, int variant);

    // Edges of 1-bit images (the buffer is taken as rows of bits whatever the depth).
    CImpImage& aEdge(int kind);
    CImpImage& vEdge(int kind);
    CImpImage& hEdge(int kind);
    // direction "a", "h" or "v" (first character, lower case).
    CImpImage& Edge(int kind, const char* direction);

    // Removes black 8-connected components no larger than the limits that touch the
    // rectangle (widened to whole 32-pixel columns; null: the whole image).
    CImpImage& Noisecut(int maxWidth, int maxHeight, const RECT* rect = nullptr);
    CImpImage& Noisecut(int maxSize, const RECT* rect = nullptr);
    // 3 x 3 pattern filter: the eight neighbours select make black (< 0), make white (> 0)
    // or leave (0) from 256 entries; null: the built-in smoothing table.
    CImpImage& Filter(const RECT* rect = nullptr, const signed char* table = nullptr);

    // Dilation of 1-bit images: the 3 x 3 square n times, or by kind "h", "v", "k".
    CImpImage& Expand(int n, const char* kind = nullptr);
    CImpImage& hExpand(int n);
    CImpImage& vExpand(int n);
    // Every black pixel covers the (n + 1) x (n + 1) square whose lower right corner it is.
    CImpImage& kExpand(int n);
    CImpImage& Expand4(int n);
    // Enlarges an 8-bit image by whole factors with linear interpolation.
    CImpImage& Extend(int xf, int yf);

    // Image files (ImpFile.h): the kind comes from the extension, else from the first
    // bytes. Failures raise CImpException; `info` may be null.
    CImpImage& Read(const char* path, LONG page = 1, tag_CImageInfo* info = nullptr);
    const CImpImage& Write(const char* path, int param = 0, tag_CImageInfo* info = nullptr,
                           int bottomUp = 0) const;
    // One page of an open TIFF file; the caller opens and closes it.
    CImpImage& Read(tiff* tif, tag_CImageInfo* info = nullptr);
    const CImpImage& Write(tiff* tif, int param, tag_CImageInfo* info = nullptr, int bottomUp = 0) const;
    // JPEG data held in memory.
    CImpImage& ReadJFIF(const BYTE* data, unsigned length, tag_CImageInfo* info = nullptr);

    // Skew of a 1-bit page in degrees (rows counted downwards: positive when edges go down
    // to the right); 1 when an estimate was made, else 0 with a skew of 0. A null rectangle
    // is the whole image less a margin of 32 pixels on sides of 256 pixels or more.
    int getSkew(double* skew, const RECT* rect = nullptr) const;
    // Rotates in place by `angle` radians (the sense that makes getSkew's edges level).
    // 1-bit: two shears for pixels k times as wide as high; black fills what no source
    // pixel reaches. 8 and 24 bits: about the centre, k and black unused.
    CImpImage& deskew(double angle, double k = 1.0, int black = 0);

    // Hue (radians, 0 to 2 pi; 0 for greys), saturation and intensity; null outputs are
    // skipped. The second form takes 0xRRGGBB.
    static void rgb2hsi(double* hue, double* saturation, double* intensity, int r, int g, int b);
    static void rgb2hsi(double* hue, double* saturation, double* intensity, LONG colour);
    // A 24-bit image becomes the 8-bit rule image of the rectangle (rules -1 to 11); 1-bit
    // and 8-bit images are returned unchanged.
    CImpImage& Dropout(int rule, const RECT* rect = nullptr);

    // Puts `source` (same depth) with its top-left pixel at (x, y), clipped at the right and
    // bottom. 1-bit: mode 0 ORs, mode 1 replaces; other depths always replace.
    CImpImage& Overlay(const CImpImage& source, LONG x, LONG y, int mode = 0);
    CImpImage& Overlay(const CImpImage& source, const POINT* origin, int mode = 0);
    CImpImage& Overlay(const CImpImage& source, const RECT* rect, int mode = 0);

    // Shrinks by a whole factor: 1-bit by 2, 4 or 8, 8 and 24 bits by 2. `s` is the
    // threshold or switch of the factor's rule, `c` the window growth of the counted x4.
    CImpImage& Reduce(int factor, LONG s = 0, LONG c = 0);
    // Any new size, resolutions kept; Magnify(n) is Resize(n x width, n x height).
    CImpImage& Resize(int width, int height);
    CImpImage& Magnify(int n);

    // Upside down in place (mode must be 0).
    CImpImage& Reverse(int mode = 0);
    // n quarter turns clockwise (negative: counter-clockwise).
    CImpImage& Rotate(int n);
    static void imp_image_rotate(CImpImage& dst, const CImpImage& src, int n);

protected:
    int m_bitcnt;               // 1, 8 or 24; 1 when empty
    unsigned m_jpegWriteSampling;
    unsigned m_jpegReadSampling;
    ImageFolder* m_folder;      // null when empty

private:
    // Allocation hooks: a derived class may place pixel buffers in another heap. Two images
    // share a buffer only when their ImageAllocFunc identities are equal.
    virtual BYTE* ImageAlloc(unsigned rowBytes, unsigned rows);
    virtual void ImageFree(void* block);
    virtual const void* ImageAllocFunc() const;

    void init_member();
    void Attach(ImageFolder* folder, BYTE* buffer, int hold);
    void Release();
    void release_reference();
    // Create's work; `white` false leaves the pixels for a caller that writes every byte.
    void create_buffer(LONG width, LONG height, LONG xres, LONG yres, int bpp, bool white);
    CImpImage& grayoperate_img(const CImpImage& other, int op);
    void StandAlone(CImpImage* image);
    void clear_last(int set);
    void bitop_one(const IMP_IMAGE& other, int op);
};

// Scope guard: calls release(ptr) on leaving the scope unless dismissed.
class PICTKIT_API ImpAutoRelease {
public:
    typedef void (*release_fn)(void*);
    ImpAutoRelease(release_fn release, void* ptr);
    ~ImpAutoRelease();
    void dismiss();

private:
    ImpAutoRelease(const ImpAutoRelease&) = delete;
    ImpAutoRelease& operator=(const ImpAutoRelease&) = delete;
    bool m_dismissed;
    release_fn m_release;
    void* m_ptr;
};

// Growable array with an optional release callback. Storage grows to 16384 bytes first,
// then by 8/5; a failed growth throws the bare LONG IMP_ERR_NO_MEMORY and leaves the
// buffer as it was.
template <class T>
class MEM_BUFFER {
    static_assert(std::is_trivially_copyable<T>::value, "MEM_BUFFER moves its elements with realloc");

public:
    typedef void (*release_fn)(unsigned count, T* data);

    MEM_BUFFER() : data(nullptr), count(0), capacity(0), release(nullptr), not_owned(false) {}
    virtual ~MEM_BUFFER() {
        if (!not_owned) {
            if (release) release(count, data);
            std::free(data);
        }
        data = nullptr;
        count = 0;
        capacity = 0;
    }

    void resize(unsigned n) {
        if (n <= capacity && capacity != 0) {
            count = n;
            return;
        }
        // Sizes are 32-bit quantities: a growth whose element or byte count does not fit
        // is refused as out of memory rather than wrapped to a small block.
        const unsigned long long elem = sizeof(T);
        unsigned long long candidate;
        if ((unsigned long long)capacity * elem < 10240u)
            candidate = 16384u / elem;
        else
            candidate = (unsigned long long)capacity * 8u / 5u;
        unsigned long long want = n > candidate ? n : candidate;
        if (want == 0) want = 1;
        if (want > 0xFFFFFFFFull || want * elem > 0xFFFFFFFFull) throw (LONG)IMP_ERR_NO_MEMORY;
        T* grown = static_cast<T*>(std::realloc(data, (size_t)(want * elem)));
        if (!grown) throw (LONG)IMP_ERR_NO_MEMORY;
        data = grown;
        capacity = (unsigned)want;
        count = n;
    }

    unsigned size() const { return count; }
    T& operator[](unsigned i) { return data[i]; }
    const T& operator[](unsigned i) const { return data[i]; }

    T* data;
    unsigned count;
    unsigned capacity;
    release_fn release;
    bool not_owned; // set by a user that takes the storage

private:
    MEM_BUFFER(const MEM_BUFFER&) = delete;
    MEM_BUFFER& operator=(const MEM_BUFFER&) = delete;
};
