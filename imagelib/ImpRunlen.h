// Run-length tables of 1-bit images: the runs of black pixels row by row, a row index,
// the 8-connected components with their run chains, a polygon region and drawing back
// into images. CRunlen32 keeps 32-bit coordinates, CRunlen 16-bit ones.
//
// The image modules construct these tables on their own stack and read the members and
// records directly, so the member order and the field widths below are part of this
// library's interface: nothing is added, removed or reordered.
#pragma once

#include <cstddef>

#include "ImpImage.h"

// One run of black pixels: xs .. xe (inclusive) in row y. After labelling, `link` is the
// index of the run's RUNLINK32.
struct RUNLENGTH32 {
    LONG xs;
    LONG xe;
    LONG y;
    LONG link;
};

struct RUNLINK32;

// One row of the row index: the row's first run (null without runs) and its run count.
struct RUNLENPTR32 {
    RUNLENGTH32* run;
    LONG count;
};

// One run in the component union: `root` is null for a component's first link,
// `next` chains every run of the component once.
struct RUNLINK32 {
    RUNLINK32* root;
    RUNLINK32* next;
    RUNLENGTH32* run;
};

// One 8-connected component: inclusive box, black pixels, first link of its chain, and
// flags (bit 0: a pixel inside the region, set by LblInRegion).
struct RUNLABEL32 {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    LONG pixels;
    RUNLINK32* first;
    DWORD flags;
};

// The same records with 16-bit run coordinates.
struct RUNLENGTH {
    SHORT xs;
    SHORT xe;
    SHORT y;
    LONG link;
};

struct RUNLENPTR {
    RUNLENGTH* run;
    LONG count;
};

struct RUNLINK {
    RUNLINK* root;
    RUNLINK* next;
    RUNLENGTH* run;
};

struct RUNLABEL {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    LONG pixels;
    RUNLINK* first;
    DWORD flags;
};

// The part of a run inside a region, and one row span of a region (both inclusive).
struct RUNXPOS {
    LONG xs;
    LONG xe;
};

// A rasterized polygon: its y and x extent, then one RUNXPOS span per row top .. bottom.
struct RUNREGION {
    LONG top;
    LONG bottom;
    LONG left;
    LONG right;
    RUNXPOS* span() { return reinterpret_cast<RUNXPOS*>(this + 1); }
    const RUNXPOS* span() const { return reinterpret_cast<const RUNXPOS*>(this + 1); }
};

static_assert(sizeof(RUNLENGTH32) == 16, "RUNLENGTH32 is four int32");
static_assert(sizeof(RUNLENGTH) == 12, "RUNLENGTH is three int16 and an int32");
static_assert(offsetof(RUNLENGTH, y) == 4 && offsetof(RUNLENGTH, link) == 8, "RUNLENGTH field offsets");
static_assert(offsetof(RUNLABEL32, pixels) == 16 && offsetof(RUNLABEL32, first) == 24, "RUNLABEL32 field offsets");
static_assert(offsetof(RUNLABEL, first) == offsetof(RUNLABEL32, first), "RUNLABEL keeps RUNLABEL32's layout");
static_assert(sizeof(RUNREGION) == 16 && sizeof(RUNXPOS) == 8, "RUNREGION spans follow its header");

class PICTKIT_API CRunlen32 {
public:
    RUNLENGTH32* run;   // runs, maxrun allocated, nrun in use
    RUNLENPTR32* rnp;   // row index: rect.bottom - rect.top + 1 rows and one spare entry
    RUNLABEL32* label;  // components, nlabel in use
    RUNLINK32* link;    // one link per run
    RECT rect;          // area the table covers
    LONG nrun;
    LONG nlabel;
    RUNREGION* region;  // polygon of CreateRegion, or null
    LONG maxrun;

    CRunlen32();
    CRunlen32(const CRunlen32& other);
    CRunlen32(const RUNLABEL32& component);
    ~CRunlen32();
    CRunlen32& operator=(const CRunlen32& other);
    CRunlen32& operator=(const RUNLABEL32& component);
    CRunlen32& Copy(const RUNLABEL32& component);

    CRunlen32& Build(const IMP_IMAGE* image, const RECT* area = nullptr);
    CRunlen32& OneLine(const unsigned char* row, LONG xs, LONG xe, LONG y, int append);
    CRunlen32& OneLineY(IMP_IMAGE* image, LONG ys, LONG ye, LONG x, int append);
    CRunlen32& Labeling();
    CRunlen32& Connect(LONG gap, RUNLENGTH32* runs = nullptr, LONG* count = nullptr);
    CRunlen32& Rotate();
    CRunlen32& Offset(LONG dx, LONG dy);
    CRunlen32& swap(CRunlen32& other);
    CRunlen32& Delete(int with_runs);

    // Regions, measurements and drawing.
    CRunlen32& CreateRegion(const POINT* points, LONG count);
    CRunlen32& LblInRegion();
    LONG CountInRegion(LONG index, RECT* box) const;
    LONG CountInRegion() const;
    LONG Count() const;
    POINT Centroid(LONG index) const;
    POINT CentroidRegion(LONG* pixels, int in_region) const;
    CRunlen32& MaxLabel(LONG* max_width, LONG* max_height, int flagged_only);
    static RECT RectRegion(const RUNLENGTH32* runs, LONG count);
    static RECT RectRegion(const CRunlen32& table);
    const CRunlen32& Draw(CImpImage& image, LONG value, const POINT* origin = nullptr) const;
    const CRunlen32& Draw(IMP_IMAGE* image, const POINT* origin, int set) const;
    const CRunlen32& Draw(CImpImage& image, const RUNLABEL32* component, LONG value,
                          const POINT* origin = nullptr) const;
    const CRunlen32& Draw(IMP_IMAGE* image, const RUNLABEL32* component, const POINT* origin, int set) const;
    static void Draw(unsigned char* row, LONG width, LONG bpp, const RUNLENGTH32* run, LONG value);
    static void Draw(unsigned char* row, LONG width, const RUNLENGTH32* run, int set);
    // Sets or clears pixels xs .. xe (0 <= xs <= xe, inside the row) of a 1-bit row.
    static void set_bit_run(unsigned char* row, LONG xs, LONG xe);
    static void clear_bit_run(unsigned char* row, LONG xs, LONG xe);

private:
    LONG make_runlen(const IMP_IMAGE* image, const RECT* area);
    LONG make_runlen_one(const unsigned char* row, LONG xs, LONG xe, LONG y);
    LONG make_vrunlen_one(IMP_IMAGE* image, LONG ys, LONG ye, LONG x);
    void make_rnp(int sort);
    void add_runlen(const RUNLENGTH32* r);
    void add_runlen(int xs, int xe, int y);
    int realloc_run(LONG add, double factor);
    void delete_run(int with_runs);
    void delete_label();
    void delete_region();
};

// The same table with 16-bit run coordinates; a run that does not fit raises 0xE0002401.
class PICTKIT_API CRunlen {
public:
    RUNLENGTH* run;
    RUNLENPTR* rnp;
    RUNLABEL* label;
    RUNLINK* link;
    RECT rect;
    LONG nrun;
    LONG nlabel;
    RUNREGION* region;
    LONG maxrun;

    CRunlen();
    CRunlen(const CRunlen& other);
    CRunlen(const RUNLABEL& component);
    ~CRunlen();
    CRunlen& operator=(const CRunlen& other);
    CRunlen& operator=(const RUNLABEL& component);
    CRunlen& Copy(const RUNLABEL& component);

    CRunlen& Build(const IMP_IMAGE* image, const RECT* area = nullptr);
    CRunlen& OneLine(const unsigned char* row, LONG xs, LONG xe, LONG y, int append);
    CRunlen& OneLineY(IMP_IMAGE* image, LONG ys, LONG ye, LONG x, int append);
    CRunlen& Labeling();
    CRunlen& Connect(LONG gap, RUNLENGTH* runs = nullptr, LONG* count = nullptr);
    CRunlen& Rotate();
    CRunlen& Offset(LONG dx, LONG dy);
    CRunlen& swap(CRunlen& other);
    CRunlen& Delete(int with_runs);

    CRunlen& CreateRegion(const POINT* points, LONG count);
    CRunlen& LblInRegion();
    LONG CountInRegion(LONG index, RECT* box) const;
    LONG CountInRegion() const;
    LONG Count() const;
    POINT Centroid(LONG index) const;
    POINT CentroidRegion(LONG* pixels, int in_region) const;
    CRunlen& MaxLabel(LONG* max_width, LONG* max_height, int flagged_only);
    static RECT RectRegion(const RUNLENGTH* runs, LONG count);
    static RECT RectRegion(const CRunlen& table);
    const CRunlen& Draw(CImpImage& image, LONG value, const POINT* origin = nullptr) const;
    const CRunlen& Draw(IMP_IMAGE* image, const POINT* origin, int set) const;
    const CRunlen& Draw(CImpImage& image, const RUNLABEL* component, LONG value,
                        const POINT* origin = nullptr) const;
    const CRunlen& Draw(IMP_IMAGE* image, const RUNLABEL* component, const POINT* origin, int set) const;
    static void Draw(unsigned char* row, LONG width, LONG bpp, const RUNLENGTH* run, LONG value);
    static void Draw(unsigned char* row, LONG width, const RUNLENGTH* run, int set);
    static void set_bit_run(unsigned char* row, LONG xs, LONG xe);
    static void clear_bit_run(unsigned char* row, LONG xs, LONG xe);

private:
    LONG make_runlen(const IMP_IMAGE* image, const RECT* area);
    LONG make_runlen_one(const unsigned char* row, LONG xs, LONG xe, LONG y);
    LONG make_vrunlen_one(IMP_IMAGE* image, LONG ys, LONG ye, LONG x);
    void make_rnp(int sort);
    void add_runlen(const RUNLENGTH* r);
    void add_runlen(int xs, int xe, int y);
    int realloc_run(LONG add, double factor);
    void delete_run(int with_runs);
    void delete_label();
    void delete_region();
};

namespace CImpRunlen {
// Joins the runs of one row whose white gap is at most `gap` pixels; *count becomes the
// number of runs kept.
PICTKIT_API void ConnectRun(RUNLENGTH32* runs, LONG* count, LONG gap);
// The component that holds the point, or null.
PICTKIT_API const RUNLABEL32* GetPointLabel(const CRunlen32& table, const POINT& point);
}  // namespace CImpRunlen
