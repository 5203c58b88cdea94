// page_demo: the road of one page. The test form, drawn in code on a dark backing and
// turned by a known angle, is scanned from the emulated scanner through VQ415T (a colour
// sheet as JPEG, a grey sheet as raw rows; each sheet's back is a damaged page: a cut-off
// JPEG stream, a page of one colour). Every side then goes through the suite's libraries,
// each loaded by name: the cropper, the highlight and stamp erasers, the binarization
// engine, the hatching eraser, the table engine and the OCR engine's layout analysis. Per
// page it writes the cleaned colour page (JPEG), the binary page (TIFF G4), the table and
// the text areas (JSON) and an overlay (PNG) of what was found; the last line compares the
// found corners, angle, grid and lines with the ground truth. A small Japanese page follows
// (horizontal lines and one vertical column in held-out fonts), read by the OCR engine with
// the small Japanese set, which finds the direction of each part itself.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ImpImage.h"
#include "form_stage.h"
#include "page_road.h"
#include "scan_session.h"
#include "test_page.h"
#include "win32/paths.h"
#ifdef PAGE_ROAD_JAPANESE
#include "japanese_page.h"
#endif

using namespace pageroad;

namespace {

void Usage() {
    std::printf(
        "Usage: page_demo [--out FOLDER]\n"
        "Scans the drawn test form (A4, 300 dpi) from the emulated scanner through the device\n"
        "library VQ415T, colour and grey, each sheet with a damaged back side, and runs every\n"
        "side through the cropper, the clean-up filters, binarization, table extraction and\n"
        "layout analysis. Writes into FOLDER (default: page_demo under the data root,\n"
        "SCANSUITE_ROOT) per page: <page>_clean.jpg, <page>_binary.tif, <page>_table.json,\n"
        "<page>_text.json and <page>_overlay.png, and the ground truth <page>_truth.json.\n"
        "Then reads a small Japanese page (three lines and one vertical column) with the full\n"
        "Japanese dictionaries when they have been made (else with the small ones) and compares\n"
        "it with what was drawn.\n");
}

bool WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
    return bool(f);
}

bool WriteImage(const std::string& path, const Image& im, int param) {
    if (im.empty()) return false;
    try {
        CImpImage out;
        out.Create(im.width, im.height, im.dpi, im.dpi, im.bpp);
        const size_t row = im.bpp == 1 ? size_t(im.width + 7) / 8 : size_t(im.width) * size_t(im.bpp / 8);
        for (int y = 0; y < im.height; ++y) std::memcpy(out.lp(y), im.row(y), row);
        out.Write(path.c_str(), param);
        return true;
    } catch (const CImpException& e) {
        std::fprintf(stderr, "page_demo: %s cannot be written (%08X %s)\n", path.c_str(), unsigned(e.code), e.text);
        return false;
    }
}

// One sheet the scanner is fed: its side and, for the test form, its ground truth.
std::string ProgramFolder() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : self.parent_path().string();
}

struct Sheet {
    const char* name;
    SidePage side;
    const PageTruth* truth;  // null: a damaged page
    bool judged;             // the tolerances apply
};

}  // namespace

int main(int argc, char** argv) {
    std::string out;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else if (a == "--out" && i + 1 < argc) {
            out = argv[++i];
        } else {
            std::fprintf(stderr, "page_demo: bad argument '%s'\n", a.c_str());
            Usage();
            return 2;
        }
    }
    if (out.empty()) out = plat::root() + "/page_demo";
    std::error_code ec;
    std::filesystem::create_directories(out, ec);
    if (ec) {
        std::fprintf(stderr, "page_demo: cannot create %s: %s\n", out.c_str(), ec.message().c_str());
        return 1;
    }

    PageSpec spec;
    const TestPage colourPage = MakeTestPage(spec);
    PageSpec greySpec = spec;
    greySpec.angle = -1.2;
    const TestPage greyPage = MakeTestPage(greySpec);
    const PageTruth& ct = colourPage.truth;
    const PageTruth& gt = greyPage.truth;
    std::printf("page_demo: test form %d x %d pixels at %d dpi on a %d x %d page, turned %.1f and %.1f degrees\n",
                ct.docW, ct.docH, ct.dpi, ct.pageW, ct.pageH, ct.angle, gt.angle);
    WriteText(out + "/colour_truth.json", TruthJson(ct));
    WriteText(out + "/grey_truth.json", TruthJson(gt));

    ScanSession session;
    std::string failure;
    if (!session.Open(&failure)) {
        std::fprintf(stderr, "page_demo: %s\n", failure.c_str());
        return 1;
    }
    // The engine is one per process: the road ends it before the Japanese page starts it anew.
    auto roadHolder = std::make_unique<PageRoad>();
    PageRoad& road = *roadHolder;
    // The Latin dictionaries made in this build from the font packages' glyphs.
    if (!road.Load(ProgramFolder() + "/ocr_latin_dictionaries", &failure, ReadOptions{true, 0x11E7, true})) {
        std::fprintf(stderr, "page_demo: %s\n", failure.c_str());
        return 1;
    }
    // The form dictionary starts empty: the grey scan of the form registers it, the pages
    // after it are recognised against it. The form has fewer ruled lines than the library's
    // default minimum for a new form (32), so this installation takes forms of 8 or more.
    FormStage forms;
    std::filesystem::remove_all(out + "/forms", ec);
    if (!forms.Open(ProgramFolder() + "/libFieldPicker.so", out + "/forms", "[Common]\nMinLinesSlice=8\n", &failure))
        std::printf("page_demo: no form recognition: %s\n", failure.c_str());

    // Damaged pages between the good ones: the colour form's JPEG stream cut off halfway, and
    // a page of one colour (A5, which is enough to show every stage answer).
    const int flatW = 1748, flatH = 2480;
    const std::vector<uint8_t> flat(flatW * size_t(flatH) * 3, 200);
    // The grey page skips the colour filters (the highlight and stamp erasers take colour
    // pages only), so its highlighted line stays on its band: it is compared, not judged.
    // Each side carries where its sheet lies, as the driver reads it with the image; the page
    // of one colour is a sheet filling its side.
    const Sheet sheets[] = {
        {"grey", GreySide(greyPage.grey(), gt.pageW, gt.pageH, ScanPlace{gt.sensorX, gt.sensorY}), &gt, false},
        {"colour_cut_off", JpegSide(colourPage.rgb, ct.pageW, ct.pageH, 0.5, ScanPlace{ct.sensorX, ct.sensorY}), nullptr,
         false},
        {"one_colour", JpegSide(flat, flatW, flatH), nullptr, false},
        {"colour", JpegSide(colourPage.rgb, ct.pageW, ct.pageH, 1.0, ScanPlace{ct.sensorX, ct.sensorY}), &ct, true},
    };

    int page = 0, failures = 0;
    std::string last;
    for (const Sheet& sheet : sheets) {
        ++page;
        const std::string name = sheet.name;
        const ScannedSide side = session.ScanSide(sheet.side, spec.dpi);
        std::printf("[page %d] %s: scanned %zu bytes in %.0f ms, decoded in %.0f ms%s%s\n", page, name.c_str(),
                    side.bytes, side.ms, side.decodeMs, side.error.empty() ? "" : " -- ", side.error.c_str());
        const PageTruth* truth = sheet.truth;
        if (side.image.empty()) {
            std::printf("  the page is no image; the road goes on with the next page\n");
            if (sheet.judged) ++failures;
            continue;
        }
        RoadResult r = road.Run(side.image, side.place);
        if (name == "grey") {
            const double t0 = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count();
            int reason = 0;
            const int rc = forms.Register(r.cleaned, "ORDER FORM", &reason);
            const double t1 = std::chrono::duration<double, std::milli>(
                                  std::chrono::steady_clock::now().time_since_epoch()).count();
            r.stages.push_back({"form", t1 - t0, rc, rc == 0,
                                rc == 0 ? "registered as \"ORDER FORM\""
                                        : "not registered: " + std::to_string(rc) + ", reason " + std::to_string(reason)});
        } else {
            forms.Recognise(r.cleaned, &r);
        }
        for (const Stage& s : r.stages)
            std::printf("  %-9s %7.1f ms  %s%s\n", s.name.c_str(), s.ms,
                        s.ok ? "" : ("[" + std::to_string(s.code) + "] ").c_str(), s.result.c_str());
        std::printf("  road      %7.1f ms\n", r.total_ms());
        const std::string base = out + "/" + name;
        if (!r.cleaned.empty()) WriteImage(base + "_clean.jpg", r.cleaned, 90);
        if (!r.binary.empty()) WriteImage(base + "_binary.tif", r.binary, 0);
        WriteText(base + "_table.json", TableJson(r));
        WriteText(base + "_text.json", TextJson(r));
        if (!r.cleaned.empty()) WriteImage(base + "_overlay.png", DrawOverlay(r, r.cleaned), 0);
        if (truth) {
            const Comparison c = Compare(*truth, r);
            for (const Comparison::TextLine& l : c.text)
                std::printf("  read  %-34s (printed: %s)\n", ("\"" + l.read + "\"").c_str(), l.truth.c_str());
            for (const Comparison::TextLine& l : c.cellText)
                std::printf("  cell  %-34s (printed: %s)\n", ("\"" + l.read + "\"").c_str(), l.truth.c_str());
            std::printf("  %s against the ground truth: %s\n", name.c_str(), c.Line().c_str());
            if (sheet.judged) {
                last = name + " page against the ground truth: " + c.Line();
                if (!c.WithinTolerances()) ++failures;
            }
        } else if (r.located || !r.lines.empty() || !r.cells.empty()) {
            std::printf("  a damaged page gave a result\n");
        }
    }
#ifdef PAGE_ROAD_JAPANESE
    roadHolder.reset();
    {
        JapaneseReading jp;
        bool full = false;
        const std::string set = JapaneseDictionaries(ProgramFolder(), &full);
        if (!ReadJapanesePage(set, &jp, &failure)) {
            std::printf("[page %d] japanese: %s\n", ++page, failure.c_str());
            ++failures;
        } else {
            std::printf("[page %d] japanese: read with the %s set in %.0f ms (the engine's start included)\n", ++page,
                        full ? "full" : "small", jp.ms);
            for (const JapaneseReading::Text& l : jp.lines)
                std::printf("  read  \"%s\" (printed: %s)\n", l.read.c_str(), l.drawn.c_str());
            std::printf("  read  \"%s\" (printed in a column: %s)\n", jp.column.read.c_str(), jp.column.drawn.c_str());
            const bool within = jp.linesDirection == 0 && jp.columnDirection == 1 && jp.score.InkErrorRate() < 0.03;
            std::printf("  japanese against the ground truth: %s%s\n", jp.Summary().c_str(),
                        within ? "" : " (OUTSIDE the tolerances)");
            if (!within) ++failures;
        }
    }
#endif
    std::printf("page_demo: %d pages, files in %s\n", page, out.c_str());
    if (last.empty()) last = "the colour page was not read";
    std::printf("page_demo: %s%s\n", last.c_str(), failures ? " (OUTSIDE the tolerances)" : " (within the tolerances)");
    return failures ? 1 : 0;
}
