// Dumps of segment tables, arcs, strokes and labels as text, and of segments and circles
// as SVG, for inspection.
#include <strings.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "cimp_matrix_internal.h"
#include "win32/paths.h"

namespace CImpMatrix {

namespace {

using cimp_matrix::kSrc;

// Writes tables to text files, or lines and circles to SVG. Each Dump function opens a DumpFile,
// prints its records and calls close itself, because the destructor ignores errors and only
// releases the file when an exception passes through. Strokes and labels refer to arcs, and arcs
// to runs of the segment list; segment_lines and arc_of compare each index with the table size
// before following it. Ranges n1 to n2 are inclusive.
[[noreturn]] void cannot_write(const char* path) {
    throw CImpException(IMP_ERR_FILE_WRITE, __LINE__, "%s : %s : cannot open or write\n", kSrc, path ? path : "");
}

// A dump file, closed on every way out; a failed write or close raises 0xE0002411.
class DumpFile {
public:
    // A null or empty path leaves fp_ null and fails like a file that cannot be opened. Only the
    // pointer is kept, so the string must outlive the object.
    explicit DumpFile(const char* path) : path_(path) {
        if (path && *path) fp_ = std::fopen(plat::map_path(path).c_str(), "w");
        if (!fp_) cannot_write(path);
    }
    ~DumpFile() {
        if (fp_) std::fclose(fp_);
    }
    FILE* get() const { return fp_; }
    // To be called once, after the last write. fp_ is cleared first so that the destructor does
    // not close the file again when cannot_write throws; ferror has to be read before fclose ends
    // the stream.
    void close() {
        FILE* fp = fp_;
        fp_ = nullptr;
        const bool bad = std::ferror(fp) != 0;
        if (std::fclose(fp) != 0 || bad) cannot_write(path_);
    }

private:
    DumpFile(const DumpFile&) = delete;
    DumpFile& operator=(const DumpFile&) = delete;
    const char* path_;
    FILE* fp_ = nullptr;
};

// The length is truncated: (0,0) to (1,1) gives 1. Widening to double before subtracting avoids
// integer overflow.
int length_of(const CIMP_VECTOR& v) {
    const double dx = (double)v.x2 - v.x1, dy = (double)v.y2 - v.y1;
    return imp::trunc_to_int(std::sqrt(dx * dx + dy * dy));
}

void segment_line(FILE* fp, const char* indent, int entry, const CIMP_VECTOR& v) {
    std::fprintf(fp, "%s%4d: %5d %5d %5d %5d %3d %2d %5d %5d %5d\n", indent, entry, (int)v.x1, (int)v.y1, (int)v.x2,
                 (int)v.y2, (int)v.width, (int)v.hidden, length_of(v), (int)v.arc, (int)v.stroke);
}

// The segment lines of positions first .. last of the segment list; an index outside the
// table is reported in the file and raises 0xE0002402.
void segment_lines(FILE* fp, const char* indent, LONG first, LONG last, const int* segList, const CIMP_VECTOR* vecs,
                   int nvec) {
    for (LONG p = first; p <= last; p++) {
        // The top bit is masked off for the lookup, while the entry is printed as stored, so an
        // entry with that bit set appears as a negative number.
        const int nv = segList[p] & 0x7FFFFFFF;
        if (nv >= nvec) {
            // The message goes into the dump itself, which is still closed as the exception
            // unwinds, so it ends the output just after the last good line.
            std::fprintf(fp, "Invalid vector index: nv = %d nvec = %d\n", nv, nvec);
            throw CImpException(IMP_ERR_MISSING, kSrc, __LINE__);
        }
        segment_line(fp, indent, segList[p], vecs[nv]);
    }
}

// The arc an arc-list entry names; one outside the table is reported and raises.
const CIMP_ARCTBL& arc_of(FILE* fp, int entry, const CIMP_ARCTBL* arcs, int narc) {
    const int na = entry & 0x7FFFFFFF;
    if (na >= narc) {
        std::fprintf(fp, "Invalid arc index: na = %d narc = %d\n", na, narc);
        throw CImpException(IMP_ERR_MISSING, kSrc, __LINE__);
    }
    return arcs[na];
}

// Looks at the text after the last dot, ignoring case. path must not be null; DumpVector calls
// this only after DumpFile has refused null.
bool is_svg(const char* path) {
    const char* dot = std::strrchr(path, '.');
    return dot && strcasecmp(dot + 1, "svg") == 0;
}

}  // namespace

// Prints thirteen columns without an index, aux2 before aux1. A null fp prints nothing.
void PrintVector(FILE* fp, const CIMP_VECTOR* vecs, int n) {
    if (!fp) return;
    for (int i = 0; i < n; i++) {
        const CIMP_VECTOR& v = vecs[i];
        std::fprintf(fp, "%5d %5d %5d %5d %3d %2d %5d %5d %5d %5d %5d %5d %5d\n", (int)v.x1, (int)v.y1, (int)v.x2,
                     (int)v.y2, (int)v.width, (int)v.hidden, length_of(v), (int)v.arc, (int)v.stroke, (int)v.aux0,
                     (int)v.aux2, (int)v.aux1, (int)v.mark);
    }
}

void DumpVector(const char* path, const CIMP_VECTOR* vecs, int n, const CIMP_CIRCLE* circles, int nc) {
    DumpFile f(path);
    FILE* fp = f.get();
    // The extension picks the format. SVG leaves out segments whose hidden is 1 and can draw
    // circles; the text form lists every segment and ignores circles.
    if (is_svg(path)) {
        std::fputs("<svg>\n", fp);
        for (int i = 0; i < n; i++) {
            if (vecs[i].hidden == 1) continue;
            std::fprintf(fp, "<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke-width=\"3\" stroke=\"#ff0000\" />\n",
                         (int)vecs[i].x1, (int)vecs[i].y1, (int)vecs[i].x2, (int)vecs[i].y2);
        }
        if (circles)
            for (int i = 0; i < nc; i++)
                std::fprintf(fp,
                             "<circle cx=\"%d\" cy=\"%d\" r=\"%d\" fill=\"none\" stroke-width=\"3\" stroke=\"#ff0000\" />\n",
                             (int)circles[i].cx, (int)circles[i].cy, (int)circles[i].r);
        std::fputs("</svg>\n", fp);
    } else {
        PrintVector(fp, vecs, n);
    }
    f.close();
}

// segList must cover every position from n1 to n2 of each arc; nvec limits only the segment
// indexes read from it.
void DumpArc(const char* path, const CIMP_ARCTBL* arcs, int narc, const int* segList, const CIMP_VECTOR* vecs,
             int nvec) {
    DumpFile f(path);
    FILE* fp = f.get();
    for (int i = 0; i < narc; i++) {
        const CIMP_ARCTBL& a = arcs[i];
        std::fprintf(fp, "Arc %d : n1 = %d n2 = %d nvec = %d\n", i, (int)a.n1, (int)a.n2, (int)(a.n2 - a.n1 + 1));
        segment_lines(fp, "\t", a.n1, a.n2, segList, vecs, nvec);
    }
    f.close();
}

// Goes from stroke through arcList to arcs and through segList to segments, indenting one level
// each time.
void DumpStroke(const char* path, const CIMP_STROKE* strokes, int nstroke, const int* arcList, const CIMP_ARCTBL* arcs,
                int narc, const int* segList, const CIMP_VECTOR* vecs, int nvec) {
    DumpFile f(path);
    FILE* fp = f.get();
    for (int i = 0; i < nstroke; i++) {
        const CIMP_STROKE& s = strokes[i];
        std::fprintf(fp, "Stroke %d : n1 = %d n2 = %d narc = %d\n", i, (int)s.n1, (int)s.n2, (int)(s.n2 - s.n1 + 1));
        for (LONG p = s.n1; p <= s.n2; p++) {
            const CIMP_ARCTBL& a = arc_of(fp, arcList[p], arcs, narc);
            std::fprintf(fp, "\tArc %d : n1 = %d n2 = %d nvec = %d\n", arcList[p], (int)a.n1, (int)a.n2,
                         (int)(a.n2 - a.n1 + 1));
            segment_lines(fp, "\t\t", a.n1, a.n2, segList, vecs, nvec);
        }
    }
    f.close();
}

// A label's n1 and n2 are positions in labelArcList, not arc numbers; MakeLabel produces tables of
// this form.
void DumpLabel(const char* path, const CIMP_VECLABEL* labels, int nlabel, const int* labelArcList,
               const CIMP_ARCTBL* arcs, int narc, const int* segList, const CIMP_VECTOR* vecs, int nvec) {
    DumpFile f(path);
    FILE* fp = f.get();
    std::fputs("VEC LABEL DATA\n", fp);
    for (int i = 0; i < nlabel; i++) {
        const CIMP_VECLABEL& l = labels[i];
        std::fprintf(fp, "\nLbl %d: narc = %d  rect = %d %d %d %d\n", i, (int)(l.n2 - l.n1 + 1), (int)l.rect.left,
                     (int)l.rect.top, (int)l.rect.right, (int)l.rect.bottom);
        for (LONG p = l.n1; p <= l.n2; p++) {
            const CIMP_ARCTBL& a = arc_of(fp, labelArcList[p], arcs, narc);
            std::fprintf(fp, "      Arc %d : nvec = %d\n", labelArcList[p], (int)(a.n2 - a.n1 + 1));
            segment_lines(fp, "\t", a.n1, a.n2, segList, vecs, nvec);
        }
    }
    f.close();
}

}  // namespace CImpMatrix
