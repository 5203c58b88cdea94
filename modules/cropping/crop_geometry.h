// Image and geometry helpers of the cropping module: the sine/cosine table, reduction and
// the page turn, inverse gamma, the thick-paper check, profiles, and corners and lines.
#pragma once

#include <cstdint>
#include <string>

#include "V7kCrpprTQ.h"

namespace crop {

// One border line in engine form: y = slope x + intercept, or the vertical line at x.
struct DocLine {
    double slope;
    double intercept;
    int32_t vertical;
    double x;
};

inline bool IsSteep(const DocLine& l) { return l.vertical != 0 || l.slope > 1.0 || l.slope < -1.0; }

// Sine/cosine table: 1800 pairs (sine, cosine) of k x 0.1 degree.
constexpr int kSinCosEntries = 1800;
constexpr int kSinCosBytes = kSinCosEntries * 16;
int LoadSinCosTable();           // 0, or -2 when memory runs out
const double* SinCosTable();     // null until loaded
void FreeSinCosTable();

// Bytes per pixel as the module reads records: 3 for 24 bits, 1 for anything else.
inline int BytesPerPixel(const ImageRecord* im) { return im->bpp == 24 ? 3 : 1; }
// A record the module may read: data present, sizes positive, rows as long as width x bpp.
bool UsableImage(const ImageRecord* im);

// Subsampling: output's bpp and target resolutions (0 = 100) set by the caller.
int GetMiniImg(const ImageRecord* source, ImageRecord* output);
void FreeMiniImg(ImageRecord* image);  // GlobalFree of the pixels, data cleared
void Turn180(ImageRecord* image);
extern const unsigned char kInvGamma[256];
void DoInvGamma(ImageRecord* image);
int CheckThickPaper(const ImageRecord* reduced);

// 5 x 5 smoothed profiles of one channel; out holds width (row) or height (column) bytes.
void RowProfile(const ImageRecord* image, int row, int channel, unsigned char* out);
void ColumnProfile(const ImageRecord* image, int column, int channel, unsigned char* out);
// The same for every channel at once, channel c's at out + c x width (or height).
void RowProfiles(const ImageRecord* image, int row, unsigned char* out);
void ColumnProfiles(const ImageRecord* image, int column, unsigned char* out);
void MakeStdData(const ImageRecord* image, unsigned char* out);  // row 2, channel c at out + c x width
void RowAverage2x2(const ImageRecord* image, int row, int startColumn, int n, unsigned char* out);
void ColumnAverage2x2(const ImageRecord* image, int column, int startRow, int n, unsigned char* out);
void ForwardGradient(const unsigned char* v, int length, bool threeChannels, int32_t* out);
void BackwardGradient(const unsigned char* v, int length, bool threeChannels, int32_t* out);

// Corners UL, DL, DR, UR (row form unless said otherwise).
void ClampCorners(const ImageRecord* image, CropPoint pt[4]);
void TurnCorners(CropPoint pt[4], double degrees);
void OrderCorners(CropPoint pt[4]);

DocLine PerpendicularLine(const DocLine& line, double px, double py);
DocLine ParallelLine(const DocLine& line, double px, double py);
int Intersection(const DocLine& a, const DocLine& b, CropPoint* point);  // 0, or 1 when none
double PointLineDistance(double px, double row, const DocLine& line);
// Foot of the perpendicular from (px, py) (engine form) to the line.
inline void LineFoot(const DocLine& l, double px, double py, double* fx, double* fy) {
    if (l.vertical) {
        *fx = l.x;
        *fy = py;
    } else if (l.slope == 0.0) {
        *fx = px;
        *fy = l.intercept;
    } else {
        const double s = l.slope;
        *fx = (px + s * (py - l.intercept)) / (1 + s * s);
        *fy = s * *fx + l.intercept;
    }
}
// The square of the same distance, from the same differences, without the root: orders the
// lines by their distance to a point before PointLineDistance is taken of the nearest.
inline double PointLineSquare(double px, double row, const DocLine& l) {
    double fx, fy;
    LineFoot(l, px, -row, &fx, &fy);
    const double dx = px - fx, dy = -row - fy;
    return dx * dx + dy * dy;
}
int32_t SignedDistance(double px, double row, const DocLine& line, int side);
int SortStraightLine(DocLine lines[4]);                   // 0 (left, bottom, right, top) or -4
int GetAllXPoints4(const DocLine lines[4], CropPoint corners[4]);  // engine form; 0 or -4

}  // namespace crop
