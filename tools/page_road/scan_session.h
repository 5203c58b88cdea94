// The driver's part of the page road: the emulated scanner listed as a still-image device,
// the device library VQ415T loaded as the driver loads it, and sheets read with
// SC_BeginScan / SC_ReadImage, one side each. Colour sides come as the scanner's JPEG stream, grey sides
// as raw rows.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "page_road.h"

namespace pageroad {

// One side the scanner holds: a JPEG stream (colour) or grey rows, and where the sheet lies
// on it when that is known (else the sheet fills the side, its top at the scan's start).
struct SidePage {
    int width = 0, lines = 0;
    bool jpeg = false;
    std::vector<uint8_t> bytes;
    std::optional<ScanPlace> place;
};

// A colour side as the scanner's compressor sends it; `keep` below 1 cuts the stream
// (a damaged transfer).
SidePage JpegSide(const std::vector<uint8_t>& rgb, int width, int lines, double keep = 1.0,
                  std::optional<ScanPlace> place = std::nullopt);
SidePage GreySide(const std::vector<uint8_t>& grey, int width, int lines, std::optional<ScanPlace> place = std::nullopt);

// What the driver got for one side.
struct ScannedSide {
    int status = 0;      // SC_ReadImage's last answer (8 at the page end)
    size_t bytes = 0;    // bytes read
    double ms = 0;       // reading
    double decodeMs = 0;
    std::string error;   // non-empty: the side is not an image
    Image image;
    ScanPlace place;     // where the sheet lies, as the driver hands it to the cropper
};

class ScanSession {
public:
    ScanSession();
    ~ScanSession();
    ScanSession(const ScanSession&) = delete;
    ScanSession& operator=(const ScanSession&) = delete;

    // Lists the scanner and opens it through VQ415T; false with the reason.
    bool Open(std::string* failure);
    // Scans one sheet's front at `dpi`: a colour window with JPEG compression for a JPEG
    // side, a grey window for grey rows.
    ScannedSide ScanSide(const SidePage& page, int dpi);

private:
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace pageroad
