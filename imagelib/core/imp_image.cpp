// The image object: buffers, sharing, the descriptor check, the exception and the small
// conversions every other unit uses.
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "imp_internal.h"

// ---------------------------------------------------------------------------------------
// CImpException

namespace {

// A null src is stored as an empty string, and longer text is cut to 127 characters so the
// terminator fits in the 128-byte array.
void keep_text(char (&dst)[128], const char* src) {
    size_t n = src ? std::strlen(src) : 0;
    if (n > sizeof dst - 1) n = sizeof dst - 1;
    if (n) std::memcpy(dst, src, n);
    dst[n] = 0;
}

}  // namespace

// keep_text copies the characters into the exception itself, so text_ need not outlive the
// constructor call.
CImpException::CImpException(LONG code_, const char* text_, LONG line_) : code(code_), line(line_) { keep_text(text, text_); }

CImpException::CImpException(LONG code_, LONG line_, const char* format, ...) : code(code_), line(line_) {
    // Set before the null test so that text is a valid empty string when format is null.
    text[0] = 0;
    if (!format) return;
    char buf[256];
    va_list args;
    va_start(args, format);
    // vsnprintf stops at 255 characters plus the terminator; keep_text then shortens the result to
    // the 127 that the member can hold.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    keep_text(text, buf);
}

// ---------------------------------------------------------------------------------------
// ImpAutoRelease

ImpAutoRelease::ImpAutoRelease(release_fn release, void* ptr) : m_dismissed(false), m_release(release), m_ptr(ptr) {}

// The release function also runs during stack unwinding, which is what frees a guarded block when
// a later step throws. It receives m_ptr as stored, without a null test.
ImpAutoRelease::~ImpAutoRelease() {
    if (!m_dismissed && m_release) m_release(m_ptr);
}

// There is no way to re-arm the guard: after this call the pointer is the caller's to release.
void ImpAutoRelease::dismiss() { m_dismissed = true; }

// ---------------------------------------------------------------------------------------
// Tables

const BYTE CImpImage::BIT_NUMBER[256] = {
    0x00, 0x01, 0x01, 0x02, 0x01, 0x02, 0x02, 0x03, 0x01, 0x02, 0x02, 0x03, 0x02, 0x03, 0x03, 0x04,
    0x01, 0x02, 0x02, 0x03, 0x02, 0x03, 0x03, 0x04, 0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05,
    0x01, 0x02, 0x02, 0x03, 0x02, 0x03, 0x03, 0x04, 0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05,
    0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06,
    0x01, 0x02, 0x02, 0x03, 0x02, 0x03, 0x03, 0x04, 0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05,
    0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06,
    0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06,
    0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06, 0x04, 0x05, 0x05, 0x06, 0x05, 0x06, 0x06, 0x07,
    0x01, 0x02, 0x02, 0x03, 0x02, 0x03, 0x03, 0x04, 0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05,
    0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06,
    0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06,
    0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06, 0x04, 0x05, 0x05, 0x06, 0x05, 0x06, 0x06, 0x07,
    0x02, 0x03, 0x03, 0x04, 0x03, 0x04, 0x04, 0x05, 0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06,
    0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06, 0x04, 0x05, 0x05, 0x06, 0x05, 0x06, 0x06, 0x07,
    0x03, 0x04, 0x04, 0x05, 0x04, 0x05, 0x05, 0x06, 0x04, 0x05, 0x05, 0x06, 0x05, 0x06, 0x06, 0x07,
    0x04, 0x05, 0x05, 0x06, 0x05, 0x06, 0x06, 0x07, 0x05, 0x06, 0x06, 0x07, 0x06, 0x07, 0x07, 0x08,
};

const BYTE CImpImage::TBL_FSTBLK[256] = {
    0x80, 0x70, 0x60, 0x60, 0x50, 0x50, 0x50, 0x50, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40,
    0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30, 0x30,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02, 0x02,
    0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03, 0x03,
    0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x05, 0x05, 0x05, 0x05, 0x06, 0x06, 0x07, 0x08,
};

// ---------------------------------------------------------------------------------------
// Allocation

namespace {

// Upper limit for each factor and for their product in default_image_alloc.
const unsigned kMaxBlock = 0x7FFFFFFEu;

BYTE* default_image_alloc(unsigned rowBytes, unsigned rows) {
    if (rowBytes > kMaxBlock || rows > kMaxBlock) return nullptr;
    // The product is formed in 64 bits, because two factors within the limit can exceed 32 bits:
    // 65536 * 65536 would wrap to 0 there.
    unsigned long long total = (unsigned long long)rowBytes * rows;
    if (total > kMaxBlock) return nullptr;
    // A zero-size request still asks for one byte, so a null result means failure and not an empty
    // block.
    return static_cast<BYTE*>(std::malloc(total ? (size_t)total : 1));
}

// The six descriptor conditions and the depth.
bool valid_descriptor(const IMP_IMAGE& d, int bpp) {
    if (!CImpImage::valid_bitcnt(bpp)) return false;
    // The pixel address must be a multiple of 4, like the stride below.
    if (!d.img || ((uintptr_t)d.img & 3) != 0) return false;
    if (d.width <= 0 || d.height <= 0) return false;
    if (d.xbyte <= 0 || (d.xbyte & 3) != 0) return false;
    // Rows must hold the width rounded up to whole bytes, computed in 64 bits to avoid overflow.
    // For width 10 at 24 bits that is (240 + 7) / 8 = 30, so with the multiple-of-4 rule the
    // smallest accepted xbyte is 32.
    if ((int64_t)d.xbyte < ((int64_t)d.width * bpp + 7) / 8) return false;
    if (d.xres <= 0 || d.yres <= 0) return false;
    return true;
}

}  // namespace

BYTE* CImpImage::ImageAlloc(unsigned rowBytes, unsigned rows) { return default_image_alloc(rowBytes, rows); }

// Must stay the counterpart of ImageAlloc: blocks come from malloc and go back through free.
void CImpImage::ImageFree(void* block) { std::free(block); }

// The address serves as the identity of the heap. Set compares it between two images to decide
// whether they can share a buffer or need a copy.
const void* CImpImage::ImageAllocFunc() const { return reinterpret_cast<const void*>(&default_image_alloc); }

// ---------------------------------------------------------------------------------------
// Construction and binding

CImpImage::CImpImage() : IMP_IMAGE(), m_folder(nullptr) { init_member(); }

CImpImage::CImpImage(LONG width_, LONG height_, LONG xres_, LONG yres_, int bpp_) : IMP_IMAGE(), m_folder(nullptr) {
    init_member();
    Create(width_, height_, xres_, yres_, bpp_);
}

// Binds to the caller's pixels without copying them, so that memory must stay valid while this
// image or one sharing with it uses it.
CImpImage::CImpImage(const IMP_IMAGE& desc, int bpp_) : IMP_IMAGE(), m_folder(nullptr) {
    init_member();
    Set(desc, bpp_);
}

// Shares the source's buffer through Set where the allocators match. The JPEG sampling codes are
// not taken over and stay 0.
CImpImage::CImpImage(const CImpImage& other) : IMP_IMAGE(), m_folder(nullptr) {
    init_member();
    Set(other);
}

CImpImage::~CImpImage() { release_reference(); }

// Leaves m_folder alone, so an image that holds a reference must drop it first, as Delete does;
// otherwise the count would never fall.
void CImpImage::init_member() {
    img = nullptr;
    width = height = xbyte = xres = yres = 0;
    m_bitcnt = 1;
    m_jpegWriteSampling = 0;
    m_jpegReadSampling = 0;
}

// Drops this image's share. The last holder deletes the folder, and frees the pixels too unless
// hold marks them as belonging to the caller. The geometry fields are not reset here, and a second
// call does nothing because m_folder is already null.
void CImpImage::release_reference() {
    img = nullptr;
    ImageFolder* f = m_folder;
    m_folder = nullptr;
    if (!f) return;
    if (--f->count <= 0) {
        if (!f->hold && f->buffer) ImageFree(f->buffer);
        f->buffer = nullptr;
        delete f;
    }
}

// Unlike Delete, this keeps width, height, depth and the sampling codes; img is null afterwards.
void CImpImage::Release() { release_reference(); }

// Joins an existing folder, or wraps buffer in a new one. With a folder given, buffer and hold_
// are ignored. Geometry and depth are left to the caller, which must set them to match the new
// pixels.
void CImpImage::Attach(ImageFolder* folder, BYTE* buffer, int hold_) {
    if (!folder && !buffer) IMP_RAISE(IMP_ERR_MISSING);
    ImageFolder* f = folder;
    if (!f) {
        f = new (std::nothrow) ImageFolder;
        if (!f) IMP_RAISE(IMP_ERR_NO_MEMORY);
        f->buffer = buffer;
        // Starts at 0 because the common path below adds this image's reference.
        f->count = 0;
        f->hold = hold_;
    }
    // The old reference goes only after the new folder exists, so running out of memory leaves the
    // image as it was. Joining the folder already held is ruled out by Set, since this release
    // could delete it.
    release_reference();
    m_folder = f;
    f->count++;
    img = f->buffer;
}

CImpImage& CImpImage::Create(LONG width_, LONG height_, LONG xres_, LONG yres_, int bpp_) {
    create_buffer(width_, height_, xres_, yres_, bpp_, true);
    return *this;
}

// Allocates rows for the given geometry and makes the image their owner. Arguments are checked and
// memory obtained before the old buffer is let go, so a failure keeps the previous image. With
// white false the pixels are uninitialised and the caller must fill them.
void CImpImage::create_buffer(LONG width_, LONG height_, LONG xres_, LONG yres_, int bpp_, bool white) {
    // Rounds the row up to whole bytes, then to a multiple of 4: width 10 at 1 bit gives 2 bytes
    // and a stride of 4. Invalid widths or depths give 0, which the descriptor check refuses.
    int64_t stride = width_ > 0 && valid_bitcnt(bpp_) ? (((int64_t)width_ * bpp_ + 7) / 8 + 3) & ~(int64_t)3 : 0;
    IMP_IMAGE desc;
    desc.img = reinterpret_cast<BYTE*>((uintptr_t)4); // placeholder: only the geometry is checked here
    desc.width = width_;
    desc.height = height_;
    // A stride too large for LONG becomes 0 as well, so it is rejected instead of being truncated.
    desc.xbyte = stride > 0x7FFFFFFF ? 0 : (LONG)stride;
    desc.xres = xres_;
    desc.yres = yres_;
    if (!valid_descriptor(desc, bpp_)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    BYTE* block = ImageAlloc((unsigned)desc.xbyte, (unsigned)height_);
    if (!block) IMP_RAISE(IMP_ERR_NO_MEMORY);
    // White is a 0 bit in 1-bit images, where set bits count as black, but 0xFF bytes at 8 and 24
    // bits.
    if (white) std::memset(block, bpp_ == 1 ? 0x00 : 0xFF, (size_t)desc.xbyte * (size_t)height_);
    desc.img = block;
    try {
        Set(desc, bpp_);
    } catch (...) {
        ImageFree(block);
        throw;
    }
    // Set binds the block as caller-owned. Ownership passes to the folder only here, once nothing
    // can throw, so the catch block above is the sole place that frees it on failure.
    m_folder->hold = 0;
}

CImpImage& CImpImage::Set(BYTE* img_, LONG width_, LONG height_, LONG xbyte_, LONG xres_, LONG yres_, int bpp_) {
    IMP_IMAGE desc;
    desc.img = img_;
    desc.width = width_;
    desc.height = height_;
    desc.xbyte = xbyte_;
    desc.xres = xres_;
    desc.yres = yres_;
    return Set(desc, bpp_);
}

// Binds the image to pixels it does not own. The checks come before the first change, so a refused
// descriptor leaves the current binding intact.
CImpImage& CImpImage::Set(const IMP_IMAGE& desc, int bpp_) {
    if (!valid_descriptor(desc, bpp_)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    const bool own = m_folder && !m_folder->hold;
    if (own && desc.img == m_folder->buffer) {
        // This image's own buffer: the call only confirms what it already is.
        if (desc.width != width || desc.height != height || desc.xbyte != xbyte) IMP_RAISE(IMP_ERR_INVALID_ARG);
        if (desc.xres != xres || desc.yres != yres) IMP_RAISE(IMP_ERR_INVALID_ARG);
        if (bpp_ != m_bitcnt) IMP_RAISE(IMP_ERR_INVALID_ARG);
        return *this;
    }
    if (own && m_folder->count <= 1 && desc.img > m_folder->buffer &&
        desc.img < m_folder->buffer + (size_t)xbyte * (size_t)height) {
        // Pixels inside the library-owned buffer that this binding would free: refuse
        // rather than leave the image pointing into released memory.
        IMP_RAISE(IMP_ERR_INVALID_ARG);
    }
    // Hold is 1, so the final release deletes the folder but leaves these pixels to the caller.
    Attach(nullptr, desc.img, 1);
    width = desc.width;
    height = desc.height;
    xbyte = desc.xbyte;
    xres = desc.xres;
    yres = desc.yres;
    m_bitcnt = bpp_;
    return *this;
}

// Shares pixels instead of duplicating them: a write through one image shows in the others unless
// the writer first separates its buffer. Two images without a folder compare equal here and return
// at once.
CImpImage& CImpImage::Set(const CImpImage& other) {
    if (&other == this || m_folder == other.m_folder) return *this;
    if (!other.m_folder) {
        // Copying from an empty image empties this one, including its sampling codes.
        Delete();
        return *this;
    }
    if (!valid_descriptor(other, other.m_bitcnt)) IMP_RAISE(IMP_ERR_INVALID_ARG);
    if (ImageAllocFunc() == other.ImageAllocFunc()) {
        Attach(other.m_folder, nullptr, 0);
        width = other.width;
        height = other.height;
        xbyte = other.xbyte;
        xres = other.xres;
        yres = other.yres;
        m_bitcnt = other.m_bitcnt;
        return *this;
    }
    // Another heap: this image takes a copy in its own.
    create_buffer(other.width, other.height, other.xres, other.yres, other.m_bitcnt, false);
    // The strides can differ, as create_buffer picks the smallest valid one. Copying this image's
    // xbyte per row therefore stays within the source row.
    for (LONG y = 0; y < height; y++) std::memcpy(lp(y), other.lp(y), (size_t)xbyte);
    return *this;
}

CImpImage& CImpImage::operator=(const CImpImage& other) { return Set(other); }

// The descriptor carries no depth, so 1 bit is assumed; use Set for 8 or 24 bits.
CImpImage& CImpImage::operator=(const IMP_IMAGE& desc) { return Set(desc, 1); }

// Binds to the pixels of a packed DIB, which must stay in memory. Rows are taken in stored order,
// with no flip for either sign of biHeight.
CImpImage& CImpImage::operator=(const BITMAPINFOHEADER& dib) {
    const int depth = dib.biBitCount;
    // Widened before negation because the most negative height has no positive 32-bit counterpart;
    // it ends up as 0 below and is refused.
    int64_t h = dib.biHeight < 0 ? -(int64_t)dib.biHeight : (int64_t)dib.biHeight;
    // DIB rows are padded to 32 bits: width 5 at 24 bits gives (120 + 31) / 32 = 4 words, or 16
    // bytes.
    int64_t stride = (((int64_t)depth * dib.biWidth + 31) / 32) * 4;
    uint64_t colours = dib.biClrUsed;
    // A zero biClrUsed means a full palette at these depths, so 8 bits gives 256 entries.
    if (colours == 0 && depth <= 8) colours = (uint64_t)1 << depth;
    IMP_IMAGE desc;
    // Pixels follow the header and the palette of 4-byte entries: a 40-byte header with 256
    // colours puts them at offset 1064.
    desc.img = reinterpret_cast<BYTE*>(const_cast<BITMAPINFOHEADER*>(&dib)) + dib.biSize + 4 * colours;
    desc.width = dib.biWidth;
    desc.height = h > 0x7FFFFFFF ? 0 : (LONG)h;
    desc.xbyte = stride > 0x7FFFFFFF || stride < 0 ? 0 : (LONG)stride;
    // Converts dots per metre to dots per inch, with 0.5 added for rounding: 11811 gives about
    // 299.9994, hence 300.
    desc.xres = imp::trunc_to_int(dib.biXPelsPerMeter / 1000.0 * 25.4 + 0.5);
    desc.yres = imp::trunc_to_int(dib.biYPelsPerMeter / 1000.0 * 25.4 + 0.5);
    return Set(desc, depth);
}

CImpImage& CImpImage::Delete() {
    release_reference();
    init_member();
    return *this;
}

// The flag lives in the shared folder, so it changes ownership for each image sharing it. Nonzero
// keeps the buffer from being freed on the last release; without a folder the call has no effect.
CImpImage& CImpImage::Hold(int hold_) {
    if (m_folder) m_folder->hold = hold_;
    return *this;
}

// Tests for a shared folder, not equal pixels. Two empty images are equal, while two separate
// bindings to the same memory are not.
bool CImpImage::Eq(const CImpImage& other) const { return &other == this || m_folder == other.m_folder; }

// ---------------------------------------------------------------------------------------
// Accessors and helpers

unsigned CImpImage::GetJpegWriteSamplingFactor() const { return m_jpegWriteSampling; }
void CImpImage::SetJpegWriteSamplingFactor(unsigned code_) { m_jpegWriteSampling = code_; }
unsigned CImpImage::GetJpegReadSamplingFactor() const { return m_jpegReadSampling; }
void CImpImage::SetJpegReadSamplingFactor(unsigned code_) { m_jpegReadSampling = code_; }

bool CImpImage::valid_bitcnt(int bpp_) { return bpp_ == 1 || bpp_ == 8 || bpp_ == 24; }

// Bounds are inclusive, so right may be at most width - 1 and a one-pixel rectangle has left equal
// to right. A null in selects the whole image, and out stays untouched on failure.
LONG CImpImage::checkRect(const IMP_IMAGE* image, const RECT* in, RECT* out) {
    if (!image) return IMP_ERR_INVALID_ARG;
    if (in) {
        if (in->left < 0 || in->left > in->right || in->right >= image->width) return IMP_ERR_INVALID_ARG;
        if (in->top < 0 || in->top > in->bottom || in->bottom >= image->height) return IMP_ERR_INVALID_ARG;
    }
    if (out) {
        if (in) {
            *out = *in;
        } else {
            out->left = 0;
            out->top = 0;
            out->right = image->width - 1;
            out->bottom = image->height - 1;
        }
    }
    return 0;
}

// The weights add up to 256, so white maps to exactly 255 and the result needs no clamp for byte
// inputs. Pure red gives 77 * 255 / 256 = 76.
int CImpImage::RGB2Y(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) / 256; }

// Red sits in bits 16 to 23 and blue in the lowest byte: 0x102030 splits into 0x10, 0x20 and 0x30.
// Null outputs are skipped.
void CImpImage::L2RGB(BYTE* r, BYTE* g, BYTE* b, LONG rgb) {
    if (r) *r = (BYTE)((rgb >> 16) & 0xFF);
    if (g) *g = (BYTE)((rgb >> 8) & 0xFF);
    if (b) *b = (BYTE)(rgb & 0xFF);
}

int CImpImage::mm2dot(double mm) const {
    // Averages the two resolutions, a half rounding up: 200 and 201 give 201. The 64-bit sum
    // cannot overflow.
    LONG mean = (LONG)(((int64_t)xres + yres + 1) / 2);
    return imp::trunc_to_int(mean * mm / 25.4 + 0.5);
}

double CImpImage::dot2mm(int dots) const {
    LONG mean = (LONG)(((int64_t)xres + yres + 1) / 2);
    // An empty image has zero resolution, which would otherwise become the divisor.
    if (mean <= 0) IMP_RAISE(IMP_ERR_INVALID_ARG);
    return dots * 25.4 / mean;
}

int CImpImage::mm2dot(double mm, LONG dpi) { return imp::trunc_to_int(dpi * mm / 25.4 + 0.5); }
int CImpImage::mm_to_dot(double mm, LONG dpi) { return mm2dot(mm, dpi); }
// Keeps the fraction that mm2dot rounds away: 10 mm at 300 dpi is about 118.11 here and 118 there.
double CImpImage::mm2dot2(double mm, LONG dpi) { return dpi * mm / 25.4; }
// dpi must be nonzero; this form does not test it as the member version does.
double CImpImage::dot2mm(int dots, LONG dpi) { return dots * 25.4 / dpi; }
double CImpImage::dot_to_mm(int dots, LONG dpi) { return dot2mm(dots, dpi); }
