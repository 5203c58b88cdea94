// The image object: geometry checks, buffer sharing and lifetime, the DIB binding, the
// exception, MEM_BUFFER, the tables and the conversions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "ImpImage.h"
#include "image_test_util.h"

namespace {

// Reads the buffer record of an image of this type.
class Probe : public CImpImage {
public:
    using CImpImage::CImpImage;
    using CImpImage::operator=;
    // A null m_folder means the image has no buffer record, so zero references stands for an empty
    // image.
    int refs() const { return m_folder ? m_folder->count : 0; }
    // Gives -1 when there is no record, which keeps an empty image apart from one whose hold flag
    // is 0.
    int held() const { return m_folder ? m_folder->hold : -1; }
};

// Images in a heap of their own, which records what it frees.
class OtherHeapImage : public CImpImage {
public:
    using CImpImage::operator=;
    // Delete has to run here: once the base destructor starts, virtual calls no longer reach this
    // class, so ImageFree below would be bypassed and the block would go unrecorded.
    ~OtherHeapImage() override { Delete(); }
    static int allocs;
    static std::set<void*> freed;

private:
    // The cast widens the product to size_t before multiplying, so large row and height values do
    // not wrap at 32 bits.
    BYTE* ImageAlloc(unsigned rowBytes, unsigned rows) override {
        allocs++;
        return static_cast<BYTE*>(std::malloc((size_t)rowBytes * rows));
    }
    void ImageFree(void* block) override {
        freed.insert(block);
        std::free(block);
    }
    // The address of a static of this class serves as the heap's identity. It differs from the
    // value the base class reports, which is what makes an assignment between the two types copy
    // pixels instead of sharing them.
    const void* ImageAllocFunc() const override { return &allocs; }
};
int OtherHeapImage::allocs = 0;
std::set<void*> OtherHeapImage::freed;

// The class's own heap, recording what it frees.
class RecordingImage : public CImpImage {
public:
    using CImpImage::operator=;
    // Releases while the override of ImageFree is still reachable. This class does not override
    // ImageAllocFunc, so its images can share buffers among themselves as plain images do.
    ~RecordingImage() override { Delete(); }
    static std::set<void*> freed;

private:
    void ImageFree(void* block) override {
        freed.insert(block);
        std::free(block); // the class's own heap is the C run-time heap
    }
};
std::set<void*> RecordingImage::freed;

// Compares the descriptor and depth only. Equal img pointers show that the image still has the
// very same block, not merely equal pixels.
void expect_same(const CImpImage& im, const IMP_IMAGE& d, int bpp) {
    EXPECT_EQ(im.img, d.img);
    EXPECT_EQ(im.width, d.width);
    EXPECT_EQ(im.height, d.height);
    EXPECT_EQ(im.xbyte, d.xbyte);
    EXPECT_EQ(im.xres, d.xres);
    EXPECT_EQ(im.yres, d.yres);
    EXPECT_EQ(im.bpp(), bpp);
}

// Rows round up to whole 4-byte units: 33 one-bit pixels need 5 bytes and take 8, and 5 pixels of
// 24 bits need 15 and take 16. White is 0x00 at 1 bit and 0xFF at the other depths.
TEST(ImageObject, CreateRoundsStrideAndFillsWhite) {
    struct Case { LONG w; int bpp; LONG stride; BYTE white; };
    const Case cases[] = {{33, 1, 8, 0x00}, {32, 1, 4, 0x00}, {1, 8, 4, 0xFF}, {5, 8, 8, 0xFF}, {3, 24, 12, 0xFF}, {5, 24, 16, 0xFF}};
    for (const Case& c : cases) {
        CImpImage im(c.w, 3, 300, 200, c.bpp);
        EXPECT_EQ(im.xbyte, c.stride) << c.w << "x" << c.bpp;
        EXPECT_EQ(im.bpp(), c.bpp);
        EXPECT_EQ(im.xres, 300);
        EXPECT_EQ(im.yres, 200);
        // Runs over whole rows, so the padding bytes must be white as well.
        for (LONG i = 0; i < im.xbyte * 3; i++) ASSERT_EQ(im.img[i], c.white);
    }
    CImpImage im(10, 10, 300, 300, 8);
    // Snapshot of the descriptor. The refused calls below must leave the image exactly as it was,
    // buffer pointer included.
    IMP_IMAGE before = im;
    EXPECT_IMP_CODE(im.Create(10, 10, 300, 300, 4), 0xE0002401);
    EXPECT_IMP_CODE(im.Create(0, 10, 300, 300, 8), 0xE0002401);
    EXPECT_IMP_CODE(im.Create(10, 10, 0, 300, 8), 0xE0002401);
    // A row of this width needs about 6.4 billion bytes, beyond 32 bits, so the geometry itself is
    // refused as an invalid argument.
    EXPECT_IMP_CODE(im.Create(0x7FFFFFF0, 0x7FFFFFF0, 300, 300, 24), 0xE0002401);
    // Here each number is acceptable alone, but 0x10000000 bytes by 0x100 rows is 64 GiB, so the
    // failure is the out-of-memory code instead.
    EXPECT_IMP_CODE(im.Create(0x10000000, 0x100, 300, 300, 8), 0xC0000008);
    expect_same(im, before, 8);
}

TEST(ImageObject, SetRefusesBadDescriptorsAndLeavesImage) {
    // The alignment is forced so that pixels meets the 4-byte rule for certain and pixels + 2
    // breaks it for certain.
    alignas(8) static BYTE pixels[64 * 4 + 4];
    CImpImage im(16, 4, 200, 200, 8);
    IMP_IMAGE before = im;
    struct Case { const char* what; BYTE* p; LONG xbyte; LONG xres; int bpp; };
    // Each case breaks one rule and keeps the others, so a refusal can be put down to that rule
    // alone.
    const Case cases[] = {
        {"row length not a multiple of 4", pixels, 18, 300, 8},
        {"pointer not 4-aligned", pixels + 2, 16, 300, 8},
        {"zero resolution", pixels, 16, 0, 8},
        {"depth 4", pixels, 16, 300, 4},
        {"row shorter than the width", pixels, 12, 300, 8},
        {"null pointer", nullptr, 16, 300, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_IMP_CODE(im.Set(c.p, 16, 4, c.xbyte, c.xres, 300, c.bpp), 0xE0002401);
        expect_same(im, before, 8);
    }
    // A 1-bit row of 33 pixels needs 5 bytes, so 8.
    EXPECT_IMP_CODE(im.Set(pixels, 33, 4, 4, 300, 300, 1), 0xE0002401);
    im.Set(pixels, 33, 4, 8, 300, 300, 1);
    EXPECT_EQ(im.img, pixels);
}

// Setting an image to the buffer it already has is accepted only when geometry, resolution and
// depth all agree, and then nothing is rebound.
TEST(ImageObject, SetOnOwnBufferOnlyConfirms) {
    Probe im(20, 5, 300, 300, 8);
    IMP_IMAGE d = im;
    im.Set(d, 8);
    expect_same(im, d, 8);
    // Hold stays 0, so the image still frees this buffer itself. Treating the pointer as a
    // caller's buffer would leave the block without an owner.
    EXPECT_EQ(im.held(), 0);
    EXPECT_IMP_CODE(im.Set(d, 24), 0xE0002401);
    IMP_IMAGE other = d;
    other.width = 19;
    EXPECT_IMP_CODE(im.Set(other, 8), 0xE0002401);
    other = d;
    other.yres = 200;
    EXPECT_IMP_CODE(im.Set(other, 8), 0xE0002401);
    expect_same(im, d, 8);
    // Pixels inside the buffer that the binding would release are refused.
    EXPECT_IMP_CODE(im.Set(im.lp(1), 20, 4, 24, 300, 300, 8), 0xE0002401);
    expect_same(im, d, 8);

    // On a held buffer the same pointer is bound again with the new geometry.
    alignas(4) static BYTE pixels[64];
    Probe held;
    held.Set(pixels, 16, 4, 16, 300, 300, 8);
    held.Set(pixels, 8, 8, 8, 300, 300, 1);
    EXPECT_EQ(held.width, 8);
    EXPECT_EQ(held.bpp(), 1);
    // Binding again leaves a single reference, not one for each Set.
    EXPECT_EQ(held.refs(), 1);
}

TEST(ImageObject, AssignmentSharesAndWritesCopyFirst) {
    Probe a(40, 6, 300, 300, 8);
    a.Fill(nullptr, 77);
    Probe b;
    b = a;
    EXPECT_TRUE(b.Eq(a));
    EXPECT_EQ(a.refs(), 2);
    EXPECT_EQ(b.img, a.img);
    b.SetJpegWriteSamplingFactor(5);

    // The buffer is shared at this point, so Fill first gives b a copy of its own. Each buffer
    // then has one reference, and a keeps its pixels.
    b.Fill(nullptr, 10);
    EXPECT_FALSE(b.Eq(a));
    EXPECT_EQ(a.refs(), 1);
    EXPECT_EQ(b.refs(), 1);
    // Row 5, byte 39 is the last pixel of the 40 by 6 image, so the fill is checked to its far
    // corner.
    EXPECT_EQ(a.lp(5)[39], 77);
    EXPECT_EQ(b.lp(5)[39], 10);
    EXPECT_EQ(b.GetJpegWriteSamplingFactor(), 5u); // stays with the image, never travels with Set

    Probe c;
    c.SetJpegReadSamplingFactor(3);
    c = a;
    EXPECT_EQ(c.GetJpegReadSamplingFactor(), 3u);
    c = Probe(); // from an empty image: empty, codes reset
    EXPECT_EQ(c.img, nullptr);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.bpp(), 1);
    EXPECT_EQ(c.GetJpegReadSamplingFactor(), 0u);
    EXPECT_EQ(a.refs(), 1);

    CImpImage e1, e2;
    // Two images without a buffer count as equal.
    EXPECT_TRUE(e1.Eq(e2));
}

// A buffer bound with Set belongs to the caller and survives every image that uses it. Hold(0)
// hands it over, and the last image to let go then frees it.
TEST(ImageObject, CallerBufferOutlivesImagesUntilHandedOver) {
    RecordingImage::freed.clear();
    BYTE* buf = static_cast<BYTE*>(std::malloc(16 * 4));
    std::memset(buf, 0x5A, 16 * 4);
    {
        RecordingImage a;
        a.Set(buf, 16, 4, 16, 300, 300, 8);
        RecordingImage b;
        b = a;
        a.Fill(nullptr, 1); // a copies; b keeps the caller's buffer
        EXPECT_EQ(b.img, buf);
        b.Fill(nullptr, 9); // sole user of the caller's buffer: writes into it
    }
    EXPECT_EQ(RecordingImage::freed.count(buf), 0u);
    // The last byte of the 64 carries the 9, which shows that b wrote into the caller's memory and
    // not into a copy.
    EXPECT_EQ(buf[63], 9);
    {
        RecordingImage a;
        a.Set(buf, 16, 4, 16, 300, 300, 8);
        {
            RecordingImage b;
            b = a;
            // The hold flag sits in the record that a and b share, so clearing it through a counts
            // for both. When b goes, a still has a reference, and the block is freed only at the
            // end of a.
            a.Hold(0);
        }
        EXPECT_EQ(RecordingImage::freed.count(buf), 0u);
    }
    EXPECT_EQ(RecordingImage::freed.count(buf), 1u);
}

TEST(ImageObject, HoldKeepsLibraryBufferAlive) {
    RecordingImage::freed.clear();
    BYTE* p;
    {
        RecordingImage a;
        a.Create(8, 8, 300, 300, 8);
        a.Hold(1);
        p = a.img;
    }
    EXPECT_EQ(RecordingImage::freed.count(p), 0u);
    // Hold(1) made the block the test's to free, and std::free matches because the class allocates
    // from the C run-time heap.
    std::free(p);
}

TEST(ImageObject, DifferentHeapsCopyPixels) {
    CImpImage a(30, 7, 300, 150, 24);
    imgtest::randomize(a, 1);
    OtherHeapImage::allocs = 0;
    OtherHeapImage::freed.clear();
    OtherHeapImage o;
    o = a;
    // Eq is false although the pixels match, since the two images do not share a buffer.
    EXPECT_FALSE(o.Eq(a));
    EXPECT_NE(o.img, a.img);
    EXPECT_EQ(OtherHeapImage::allocs, 1);
    EXPECT_EQ(o.width, 30);
    EXPECT_EQ(o.yres, 150);
    EXPECT_EQ(o.bpp(), 24);
    // Compares the 30 * 3 = 90 pixel bytes of each row and leaves out the 2 bytes of padding.
    for (LONG y = 0; y < 7; y++) EXPECT_EQ(std::memcmp(o.lp(y), a.lp(y), 90), 0);
    BYTE* mine = o.img;
    o.Delete();
    EXPECT_EQ(OtherHeapImage::freed.count(mine), 1u);
}

TEST(ImageObject, DibAssignmentBindsPixels) {
    // Room for the 40-byte header, a full table of 256 four-byte colours and three rows of 8
    // bytes.
    alignas(4) BYTE block[40 + 256 * 4 + 8 * 3];
    std::memset(block, 0, sizeof block);
    BITMAPINFOHEADER* h = reinterpret_cast<BITMAPINFOHEADER*>(block);
    h->biSize = 40;
    h->biWidth = 5;
    // A negative height marks a DIB stored top row first. The image reports the plain height, 3.
    h->biHeight = -3;
    h->biPlanes = 1;
    h->biBitCount = 8;
    // DIB resolutions are in pixels per metre: 11811 * 0.0254 is 299.9994 and rounds to 300, and
    // 7874 gives 200 in the same way.
    h->biXPelsPerMeter = 11811;
    h->biYPelsPerMeter = 7874;
    CImpImage im;
    im = *h;
    // With biClrUsed at 0 an 8-bit DIB has the full 256 colours, so the pixels start 1024 bytes
    // after the header. The 1-bit case below has 2 colours, hence 8 bytes.
    EXPECT_EQ(im.img, block + 40 + 1024);
    EXPECT_EQ(im.width, 5);
    EXPECT_EQ(im.height, 3);
    EXPECT_EQ(im.xbyte, 8);
    EXPECT_EQ(im.xres, 300);
    EXPECT_EQ(im.yres, 200);
    EXPECT_EQ(im.bpp(), 8);

    h->biBitCount = 1;
    h->biClrUsed = 0;
    im = *h;
    EXPECT_EQ(im.img, block + 40 + 8);
    EXPECT_EQ(im.xbyte, 4);

    h->biXPelsPerMeter = 0;
    EXPECT_IMP_CODE(im = *h, 0xE0002401);
    // The resolution is made valid again first, so that only the depth can cause the next refusal.
    h->biXPelsPerMeter = 11811;
    h->biBitCount = 4;
    EXPECT_IMP_CODE(im = *h, 0xE0002401);
}

TEST(ImageObject, CheckRect) {
    CImpImage im(10, 6, 300, 300, 1);
    RECT out = {-1, -1, -1, -1};
    // Rectangles include their right and bottom edges, so a null one yields 9 and 5 for a 10 by 6
    // image, and a right edge of 10 is already outside. Failures come back as a return value, not
    // an exception.
    EXPECT_EQ(CImpImage::checkRect(&im, nullptr, &out), 0);
    EXPECT_EQ(out.right, 9);
    EXPECT_EQ(out.bottom, 5);
    RECT bad = {0, 0, 10, 5};
    EXPECT_EQ((uint32_t)CImpImage::checkRect(&im, &bad, &out), 0xE0002401u);
    EXPECT_EQ(out.right, 9);
    RECT reversed = {4, 0, 3, 5};
    EXPECT_EQ((uint32_t)CImpImage::checkRect(&im, &reversed, nullptr), 0xE0002401u);
}

TEST(ImageObject, ConversionsAndTables) {
    EXPECT_EQ(CImpImage::RGB2Y(255, 255, 255), 255);
    EXPECT_EQ(CImpImage::RGB2Y(0, 0, 0), 0);
    BYTE r, g, b;
    CImpImage::L2RGB(&r, &g, &b, 0x123456);
    EXPECT_EQ(r, 0x12);
    EXPECT_EQ(g, 0x34);
    EXPECT_EQ(b, 0x56);

    CImpImage empty;
    // Without a resolution, dots cannot be divided into millimetres, so this direction throws,
    // while the other simply gives 0.
    EXPECT_IMP_CODE(empty.dot2mm(10), 0xE0002401);
    EXPECT_EQ(empty.mm2dot(25.4), 0);
    CImpImage im(4, 4, 300, 301, 1); // mean resolution (300 + 301 + 1) / 2 = 301
    EXPECT_EQ(im.mm2dot(25.4), 301);
    EXPECT_DOUBLE_EQ(im.dot2mm(301), 25.4);
    // 10 / 25.4 * 300 is 118.11, which rounds to 118.
    EXPECT_EQ(CImpImage::mm2dot(10.0, 300), 118);
    EXPECT_EQ(CImpImage::mm_to_dot(10.0, 300), 118);
    EXPECT_DOUBLE_EQ(CImpImage::mm2dot2(25.4, 200), 200.0);
    EXPECT_DOUBLE_EQ(CImpImage::dot_to_mm(300, 300), 25.4);

    const struct { BYTE v, fst, bits; } rows[] = {
        {0x00, 0x80, 0}, {0x01, 0x70, 1}, {0x80, 0x01, 1}, {0xFF, 0x08, 8}, {0x3F, 0x20, 6}, {0xE7, 0x03, 6}};
    for (const auto& t : rows) {
        // The cast makes a failure print the index as a number, since a BYTE would be streamed as
        // a character.
        EXPECT_EQ(CImpImage::TBL_FSTBLK[t.v], t.fst) << (int)t.v;
        EXPECT_EQ(CImpImage::BIT_NUMBER[t.v], t.bits) << (int)t.v;
    }
}

// A null text becomes an empty string, and both the plain and the formatted constructor cut long
// text to 127 characters plus the terminator.
TEST(ImageObject, ExceptionText) {
    CImpException none((LONG)0xE0002402, nullptr, 7);
    EXPECT_STREQ(none.text, "");
    EXPECT_EQ(none.line, 7);
    std::string longText(300, 'x');
    CImpException cut((LONG)0xE0002401, longText.c_str(), 1);
    EXPECT_EQ(std::strlen(cut.text), 127u);
    CImpException fmt((LONG)0xC0000008, 12, "%s %d", "size", 42);
    EXPECT_STREQ(fmt.text, "size 42");
    EXPECT_EQ((uint32_t)fmt.code, 0xC0000008u);
    CImpException fmtLong((LONG)0xC0000008, 12, "%s", longText.c_str());
    EXPECT_EQ(std::strlen(fmtLong.text), 127u);
}

struct Big {
    char bytes[1 << 20];
};

// The first allocation is at least 16384 bytes, which is 4096 LONGs, even for a size of 0. Growth
// multiplies the capacity by 1.6 and drops the fraction: 4096 gives 6553 and 16384 gives 26214.
TEST(MemBuffer, GrowthRule) {
    MEM_BUFFER<LONG> longs;
    longs.resize(0);
    EXPECT_EQ(longs.capacity, 4096u);
    longs.resize(4096);
    EXPECT_EQ(longs.capacity, 4096u);
    // Written in the last slot before growth, to show that the contents move to the new block.
    longs[4095] = 17;
    longs.resize(4097);
    EXPECT_EQ(longs.capacity, 6553u);
    EXPECT_EQ(longs[4095], 17);
    EXPECT_EQ(longs.size(), 4097u);

    MEM_BUFFER<char> chars;
    chars.resize(1);
    EXPECT_EQ(chars.capacity, 16384u);
    chars.resize(20000);
    EXPECT_EQ(chars.capacity, 26214u);
}

TEST(MemBuffer, SizeBeyond32BitsIsOutOfMemory) {
    MEM_BUFFER<Big> big;
    // One element is larger than the 16384-byte minimum, so the capacity is just what was asked
    // for.
    big.resize(2);
    EXPECT_EQ(big.capacity, 2u);
    try {
        big.resize(4096); // 4 GiB: does not fit 32 bits
        FAIL() << "no exception";
    } catch (LONG code) {
        EXPECT_EQ((uint32_t)code, 0xC0000008u);
    }
    // The refused resize leaves both capacity and size as they were.
    EXPECT_EQ(big.capacity, 2u);
    EXPECT_EQ(big.size(), 2u);
}

// -1 means the callback has not run, which a count of 0 could not express.
int released_count = -1;
void record_release(unsigned count, int* data) {
    released_count = (int)count;
    EXPECT_NE(data, nullptr);
}

TEST(MemBuffer, ReleaseCallbackAndDismiss) {
    {
        MEM_BUFFER<int> b;
        b.release = record_release;
        b.resize(5);
    }
    // The callback receives the size, 5, and not the larger capacity.
    EXPECT_EQ(released_count, 5);
    released_count = -1;
    int* taken;
    {
        MEM_BUFFER<int> b;
        b.release = record_release;
        b.resize(3);
        taken = b.data;
        // Giving up ownership turns off both the callback and the freeing, so the test frees the
        // block itself.
        b.not_owned = true;
    }
    EXPECT_EQ(released_count, -1);
    std::free(taken);
}

int guard_calls = 0;
void count_release(void* p) {
    guard_calls++;
    std::free(p);
}

TEST(AutoRelease, ReleasesUnlessDismissed) {
    {
        ImpAutoRelease g(count_release, std::malloc(4));
    }
    EXPECT_EQ(guard_calls, 1);
    void* p = std::malloc(4);
    {
        ImpAutoRelease g(count_release, p);
        // After dismiss the guard neither calls the function nor frees p, so the count stays at 1
        // and p is still the test's to free.
        g.dismiss();
    }
    EXPECT_EQ(guard_calls, 1);
    std::free(p);
}

}  // namespace
