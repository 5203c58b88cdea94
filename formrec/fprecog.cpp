// Form recognition: the page's ruled lines are ranked against every known form by the
// pair-hash votes of their long lines and the paper size, and only the best-ranked forms
// go through the line correspondence, whose rates make each form's certainty.
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>

#include "fpcore.h"

namespace {

const char* const kTag = "[FormRecognition]";
const char* const kNoForm = "ffffffff-ffff-ffff-ffff-ffffffffffff";

void reset_first(FormMatch* results, int resultCount) {
    if (!results || resultCount < 1) return;
    results[0].form_id = -1;
    results[0].certainty = 0.0;
    memset(results[0].uuid, 0, sizeof results[0].uuid);
    strcpy(results[0].uuid, kNoForm);
}

void vote_cell(const PairHashTable& t, int a, int b, int forms, int* votes) {
    const int col = a + 250, row = b + 250;
    if (!t.cells || col < 0 || row < 0 || col >= t.dim_x || row >= t.dim_y) return;
    const HashCell& c = t.cells[static_cast<long long>(row) * t.dim_x + col];
    if (!c.forms) return;
    for (int k = 0; k < c.count; ++k)
        if (c.forms[k] >= 0 && c.forms[k] < forms) ++votes[c.forms[k]];
}

// The page lines drawn three pixels wide in red on a copy of the page.
void draw_lines(const BITMAPINFOHEADER* image, const RuledLine* lines, int n, const LogContext* ctx) {
    DrawBuffer d;
    if (!image || !d.copy_page(image)) return;
    for (int k = 0; k < n; ++k) {
        const int x1 = fp_coord(lines[k].x1), y1 = fp_coord(lines[k].y1);
        const int x2 = fp_coord(lines[k].x2), y2 = fp_coord(lines[k].y2);
        const long long dx = static_cast<long long>(x2) - x1, dy = static_cast<long long>(y2) - y1;
        const long long steps = std::min(std::max(llabs(dx), llabs(dy)), 1LL << 16);
        const bool flat = llabs(dx) >= llabs(dy);
        for (long long s = 0; s <= steps; ++s) {
            const int x = static_cast<int>(x1 + (steps ? dx * s / steps : 0));
            const int y = static_cast<int>(y1 + (steps ? dy * s / steps : 0));
            for (int o = -1; o <= 1; ++o) flat ? d.put(x, y + o, 255, 0, 0) : d.put(x + o, y, 255, 0, 0);
        }
    }
    WriteImageLogPpm("21a_ruled_line.ppm", d.data, d.width, d.height, ctx);
}

struct Rates {
    int base = 0, match = 0, pairs = 0;
    double recall = 0, precision = 0;
};

Rates rates_of(const FormInfo& f, const LinePair* pairs, int count, int pageLines) {
    Rates r;
    auto stable = [&](const RuledLine& l) { return static_cast<double>(l.count) / f.count > 0.6; };
    for (int k = 0; k < f.line_count; ++k) r.base += stable(f.lines[k]);
    for (int k = 0; k < count; ++k) {
        const int d = pairs[k].dict_index;
        if (d >= 0 && d < f.line_count) r.match += stable(f.lines[d]);
    }
    r.pairs = count;
    r.recall = r.base ? static_cast<double>(r.match) / r.base : 0.0;
    r.precision = pageLines ? static_cast<double>(r.pairs) / pageLines : 0.0;
    return r;
}

double certainty_of(double rH, double pH, double rV, double pV) {
    auto safe = [](double num, double den) { return den != 0.0 ? num / den : 0.0; };
    if (pH + rH > 3.0 && rV + pV > 3.0) return safe(4 * rH * pH * rV * pV, pH + rH + rV + pV);
    if (rV + pV < 4.0) return safe(4 * rH * rH * pH * pH, 2 * rH + 2 * pH);
    if (pH + rH < 4.0) return safe(4 * rV * rV * pV * pV, 2 * rV + 2 * pV);
    return 0.0;
}

}  // namespace

int CountHashMatches(const RuledLine* longH, int nh, const RuledLine* longV, int nv, const FormDictionary* dictionary,
                     int* votes) {
    const int forms = dictionary->form_id_num;
    for (int i = 0; i < nh; ++i) {
        const double L = fabs(longH[i].x2 - longH[i].x1);
        if (!(L > 0)) continue;
        for (int j = i + 1; j < nh; ++j) {
            const int a = fp_hash_key(fabs(longH[j].x2 - longH[j].x1) / L);
            const int b = fp_hash_key((longH[j].y1 - longH[i].y1) / L);
            vote_cell(dictionary->hash_h, a, b, forms, votes);
        }
    }
    for (int i = 0; i < nv; ++i) {
        const double L = fabs(longV[i].y2 - longV[i].y1);
        if (!(L > 0)) continue;
        for (int j = i + 1; j < nv; ++j) {
            const int a = fp_hash_key((longV[j].x1 - longV[i].x1) / L);
            const int b = fp_hash_key(fabs(longV[j].y2 - longV[j].y1) / L);
            vote_cell(dictionary->hash_v, a, b, forms, votes);
        }
    }
    return 0;
}

bool fp_paper_bounds(double marginPc, LONG ppm, int W, int H, int* wd, int* wu, int* hd, int* hu) {
    const double m = marginPc / 100.0;
    const double C = ppm >= 11800 ? 1.0 : ppm >= 7800 ? 1.5 : 3.0;
    if (!(1.0 - m >= 0.5) || 1.0 - m == 1.0) return false;
    auto bound = [](int v, double f) { return fp_coord(v * f + 0.5); };
    *wd = bound(W, (1 - m) * C);
    *wu = bound(W, (1 + m) * C);
    *hd = bound(H, (1 - m) * C);
    *hu = bound(H, (1 + m) * C);
    return true;
}

int FormRecognition(const BITMAPINFOHEADER* image, const FormDictionary* dictionary, int resultCount,
                    FormMatch* results, double margin, const LogContext* ctx, double okSlice, int candidateLimit,
                    int lastFormSwitch, int mode, int minLongLines, int* judge, int lineMode, int referenceLimit,
                    double thinRate, int paperEdge, double skipRate) {
    if (!image || !dictionary) return 54;
    int64_t mark = fp_counter();
    RuledLine *dh = nullptr, *dv = nullptr, *lh = nullptr, *lv = nullptr;
    int ndh = 0, ndv = 0, nlh = 0, nlv = 0;
    const int ec = RuledLineExtract_Projected_hv(image, &dh, &ndh, &dv, &ndv, &lh, &nlh, &lv, &nlv, ctx,
                                                 static_cast<unsigned>(lineMode), paperEdge);
    if (ec != 0) {
        free(dh), free(dv), free(lh), free(lv);
        WriteLogF(1, ctx, "ERR - %s ec = 0x%08X", kTag, static_cast<unsigned>(ec));
        return ec;
    }
    if (fp_log_mask() & 0x1000)
        WriteLogF(0x1000, ctx, "PFM - %s [RuledLineExtract_Projected_hv]=%.2f [ms] line_count_h=%d line_count_v=%d",
                  kTag, fp_elapsed_ms(&mark), ndh, ndv);
    const PageLines lines{dh, ndh, dv, ndv, lh, nlh, lv, nlv};
    const int r = fp_recognise_lines(lines, image->biXPelsPerMeter, image->biWidth,
                                     image->biHeight < 0 ? -image->biHeight : image->biHeight, image, dictionary,
                                     resultCount, results, margin, ctx, okSlice, candidateLimit, lastFormSwitch, mode,
                                     minLongLines, judge, referenceLimit, thinRate, skipRate);
    free(dh), free(dv), free(lh), free(lv);
    return r;
}

int fp_recognise_lines(const PageLines& x, LONG ppm, int W, int H, const BITMAPINFOHEADER* image,
                       const FormDictionary* dictionary, int resultCount, FormMatch* results, double margin,
                       const LogContext* ctx, double okSlice, int candidateLimit, int lastFormSwitch, int mode,
                       int minLongLines, int* judge, int referenceLimit, double thinRate, double skipRate) {
    if (!dictionary) return 54;
    const uint32_t mask = fp_log_mask();
    const bool timed = (mask & 0x1000) != 0;
    int64_t mark = timed ? fp_counter() : 0;
    if (lastFormSwitch < 0 || lastFormSwitch > 1) lastFormSwitch = 1;
    WriteLogF(4, ctx,
              "in  - %s Start [PaperSizeMarginPC = %f FormCertaintyOKSlice=%f MAXCandidateNo=%2d LastFormIDEnable=%d]",
              kTag, margin, okSlice, candidateLimit, lastFormSwitch);
    const int forms = dictionary->form_id_info ? std::max(0, dictionary->form_id_num) : 0;
    auto end_error = [&](int ec) {
        WriteLogF(1, ctx, "ERR - %s ec = 0x%08X", kTag, static_cast<unsigned>(ec));
        return ec;
    };
    auto end_skip = [&](int ec) {
        reset_first(results, resultCount);
        WriteLogF(0x40, ctx, "CSL - %s Skip because -> ec=%d{8:White or FewLines} 1stRegistration=%d{1:Yes}", kTag, ec,
                  forms < 1 ? 1 : 0);
        if (ec) return end_error(ec);
        if (mask & 1) WriteLogF(4, ctx, "out - %s ec = 0x00000000", kTag);
        return 0;
    };

    if (x.nlh + x.nlv < minLongLines) {
        if (judge) *judge = 11;
        return end_skip(8);
    }
    if (judge) *judge = 0;
    if (forms < 1) return end_skip(0);

    try {
        // Work arrays through the allocation seam, freed on every way out.
        std::unique_ptr<FormScore, decltype(&free)> scoreBlock(
            static_cast<FormScore*>(fp_calloc(static_cast<size_t>(forms), sizeof(FormScore))), &free);
        std::unique_ptr<int, decltype(&free)> voteBlock(static_cast<int*>(fp_calloc(static_cast<size_t>(forms), sizeof(int))),
                                                        &free);
        if (!scoreBlock || !voteBlock) return end_error(34);
        FormScore* const scores = scoreBlock.get();
        int* const votes = voteBlock.get();
        std::vector<RuledLine> pageLines;
        std::vector<RuledLine> pageLong;
        pageLines.reserve(static_cast<size_t>(std::max(0, x.ndh)) + std::max(0, x.ndv));
        pageLong.reserve(static_cast<size_t>(std::max(0, x.nlh)) + std::max(0, x.nlv));
        for (int i = 0; i < x.ndh; ++i) pageLines.push_back(x.dh[i]);
        for (int i = 0; i < x.ndv; ++i) pageLines.push_back(x.dv[i]);
        for (int i = 0; i < x.nlh; ++i) pageLong.push_back(x.lh[i]);
        for (int i = 0; i < x.nlv; ++i) pageLong.push_back(x.lv[i]);
        for (int i = 0; i < forms; ++i) scores[i] = FormScore{0, i, 0.0, 0.0};

        CountHashMatches(x.lh, x.nlh, x.lv, x.nlv, dictionary, votes);
        const long long nH = std::max(0, x.nlh), nV = std::max(0, x.nlv);
        const long long E = nH * (nH - 1) / 2 + nV * (nV - 1) / 2;
        for (int i = 0; i < forms; ++i) {
            const FormInfo& f = dictionary->form_id_info[i];
            const int P = votes[i];
            double pre = 0.0;
            const long long Q = f.long_h_count, R = f.long_v_count;
            const long long D = f.count != 0 ? (Q * (Q - 1) / 2 + R * (R - 1) / 2) / f.count : 0;
            // A form trained more often than it has pairs has no defined score: none.
            if (P >= 1 && D > 0 && E > 0) {
                const double S = static_cast<double>(P) / D, U = static_cast<double>(P) / E;
                pre = 2 * S * U / (U + S);
            }
            scores[i].precount = pre;
            WriteLogF(0x40, ctx,
                      "CSL - %s {PreClassification} form_id=%4d HashMatchCount=%6d LongLineCount Dic(H/V)=(%6d/%6d) "
                      "In(H/V)=(%6d/%6d) F=%f",
                      kTag, i, P, f.long_h_count, f.long_v_count, x.nlh, x.nlv, pre);
        }

        int wd = 0, wu = 0, hd = 0, hu = 0;
        if (!fp_paper_bounds(margin, ppm, W, H, &wd, &wu, &hd, &hu)) {
            WriteLogF(0x40, ctx, "CSL - %s PaperSize PreClassification was passed. PaperSizeMargin=%f[%%]", kTag, margin);
        } else {
            WriteLogF(0x40, ctx,
                      "CSL - %s PaperSize PreClassification (follow) PaperSizeMargin=%f[%%] Wd=%6d Wu=%6d Hd=%6d Hu=%6d",
                      kTag, margin, wd, wu, hd, hu);
            for (int i = 0; i < forms; ++i) {
                const FormInfo& f = dictionary->form_id_info[i];
                const bool out = f.width > wu || f.width < wd || f.height > hu || f.height < hd;
                const double before = scores[i].precount;
                if (out) scores[i].precount = 0.0;
                WriteLogF(0x40, ctx, "CSL - %s {PaperSize} form_id=%4d Judge=%d[0:OK 1:Out] Dic W/H=%6d/%6d Precount[%f->%f]",
                          kTag, i, out ? 1 : 0, f.width, f.height, before, scores[i].precount);
            }
        }

        std::sort(scores, scores + forms,
                  [](const FormScore& a, const FormScore& b) { return a.precount > b.precount; });
        const double top = scores[0].precount;
        for (int i = 0; i < forms; ++i) {
            scores[i].number = i + 1;
            WriteLogF(0x80, ctx, "CSL - %s form_id=%4d count=%d precount=%f", kTag, scores[i].form_id,
                      votes[scores[i].form_id], scores[i].precount);
        }
        std::stable_sort(pageLines.begin(), pageLines.end(),
                         [](const RuledLine& a, const RuledLine& b) { return a.y1 < b.y1; });
        if (timed) WriteLogF(0x1000, ctx, "PFM - %s PreClassification_Processing_time=%.2f [ms]", kTag, fp_elapsed_ms(&mark));
        if (mask & 0x80)
            for (size_t i = 0; i < pageLines.size(); ++i) {
                const RuledLine& l = pageLines[i];
                WriteLogF(0x80, ctx, i < static_cast<size_t>(x.ndh) ? "CSL - %s Lines(H) %4d(%5d,%5d)-(%5d,%5d)"
                                                                   : "CSL - %s Lines(V) %4d(%5d,%5d)-(%5d,%5d)",
                          kTag, static_cast<int>(i), fp_coord(l.x1), fp_coord(l.y1), fp_coord(l.x2), fp_coord(l.y2));
            }
        if (mask & 0x20000000u) draw_lines(image, pageLines.data(), static_cast<int>(pageLines.size()), ctx);

        if (!(okSlice > 0) || okSlice > 1.0) okSlice = 1.0;
        if (candidateLimit < 1 || candidateLimit > 20) candidateLimit = 7;
        const int np = static_cast<int>(pageLines.size());
        const int nLong = static_cast<int>(pageLong.size());
        bool found = false, last = false;
        int selected = 0;
        double bestF = -1.0, lowest = 0.0;
        int64_t total = timed ? fp_counter() : 0;
        for (int pos = 0; pos < forms; ++pos) {
            FormScore& s = scores[pos];
            const FormInfo& f = dictionary->form_id_info[s.form_id];
            const int big = std::max(f.long_line_count, nLong), small = std::min(f.long_line_count, nLong);
            const int minimum = big - static_cast<int>(big * thinRate);
            const bool skipLine = small < minimum;
            WriteLogF(0x40, ctx,
                      skipLine ? "CSL - %s form_id=%4d Reject from line_cont: iLongLineL=%d iLongLineS=%d iLongLineMin=%d"
                               : "CSL - %s form_id=%4d NOT Reject from line_cont: iLongLineL=%d iLongLineS=%d "
                                 "iLongLineMin=%d",
                      kTag, s.form_id, big, small, minimum);
            const double preRate = top != 0.0 ? s.precount / top : 0.0;
            Rates h, v;
            if (preRate > skipRate && !found && !last && !skipLine) {
                ++selected;
                int64_t one = timed ? fp_counter() : 0;
                for (int dir = 1; dir <= 2; ++dir) {
                    LinePair* pairs = nullptr;
                    int count = 0;
                    const int ec =
                        (mode & 2 ? Correspond_lines_HVEX : Correspond_lines_HV)(
                            f.lines ? f.line_count : 0, f.lines, f.long_lines ? f.long_line_count : 0, f.long_lines, np,
                            pageLines.data(), nLong, pageLong.data(), dir, mode, referenceLimit, lowest, &pairs, &count,
                            ctx);
                    if (ec != 0) return end_error(ec);
                    Rates& r = dir == 1 ? h : v;
                    r = rates_of(f, pairs, count, np);
                    WriteLogF(dir == 1 ? 0x80 : 0x40, ctx, "CSL - %s {%s} form_id=%4d ActualNo of c_line_count=%d", kTag,
                              dir == 1 ? "H" : "V", s.form_id, count);
                    if (mask & 0x2000)
                        for (int k = 0; k < count; ++k) {
                            const RuledLine& a = f.lines[pairs[k].dict_index];
                            const RuledLine& b = pageLines[pairs[k].page_index];
                            WriteLogF(0x2000, ctx, "CSL - %s {%s} Dic[%4d(%5d,%5d)-(%5d,%5d)] In[%4d(%5d,%5d)-(%5d,%5d)]",
                                      kTag, dir == 1 ? "H" : "V", pairs[k].dict_index, fp_coord(a.x1), fp_coord(a.y1),
                                      fp_coord(a.x2), fp_coord(a.y2), pairs[k].page_index, fp_coord(b.x1),
                                      fp_coord(b.y1), fp_coord(b.x2), fp_coord(b.y2));
                        }
                    WriteLogF(0x40, ctx,
                              "CSL - %s {%s} recall_rate_%s(%f)=match_count(%d)/base_count(%d) "
                              "precision_rate_%s(%f)=c_line_count(%d)/line_count(%d)",
                              kTag, dir == 1 ? "H" : "V", dir == 1 ? "H" : "V", r.recall, r.match, r.base,
                              dir == 1 ? "H" : "V", r.precision, r.pairs, np);
                    free(pairs);
                }
                const double fv = certainty_of(h.recall, h.precision, v.recall, v.precision);
                s.f_value = fv;
                if (fv > bestF) {
                    bestF = fv;
                    lowest = std::min(std::min(h.recall, v.recall), std::min(h.precision, v.precision));
                }
                found = fv >= okSlice;
                last = selected >= candidateLimit;
                WriteLogF(0x40, ctx,
                          "CSL - %s selected form_id=%4d count=%6d precount=%f prerate=%f  Correspond_lines: "
                          "recall=%.6f(%5d/%5d) precision=%.6f(%5d/%5d) F=%.6f Found=%d Last=%d SkipLine=%d",
                          kTag, s.form_id, votes[s.form_id], s.precount, preRate, v.recall, v.match, v.base,
                          v.precision, v.pairs, np, fv, found, last, skipLine);
                if (timed)
                    WriteLogF(0x1000, ctx, "PFM - %s Matching_Processing_time=%.2f [ms] form_id=%4d", kTag,
                              fp_elapsed_ms(&one), s.form_id);
            }
            WriteLogF(0x40, ctx,
                      "CSL - %s form_id=%4d dictionary->form_id_inf[i].line_count=%d line_count=%d c_line_count=%d "
                      "base_count=%d match_count=%d recall_rate=%f precision_rate=%f f_value=%f Found=%d Last=%d "
                      "SkipLine=%d prerate=%f",
                      kTag, s.form_id, f.line_count, np, v.pairs, v.base, v.match, v.recall, v.precision, s.f_value,
                      found, last, skipLine, preRate);
        }
        if (timed) WriteLogF(0x1000, ctx, "PFM - %s Total_Matching_Processing_time=%.2f [ms]", kTag, fp_elapsed_ms(&total));

        std::sort(scores, scores + forms,
                  [](const FormScore& a, const FormScore& b) { return a.f_value > b.f_value; });
        if (mask & 0x80) {
            WriteLogF(0x80, ctx, "CSL - %s after_qsort by Max boted FormID (following)", kTag);
            for (int i = 0; i < forms; ++i)
                WriteLogF(0x80, ctx, "CSL - %s %4d form_id=%4d count=%f precount=%f", kTag, i, scores[i].form_id,
                          scores[i].f_value, scores[i].precount);
        }
        WriteLogF(0x40, ctx, "CSL - %s Top form_id=%4d F=%f (precount=%f) selected_count=%d number=%d", kTag,
                  scores[0].form_id, scores[0].f_value, scores[0].precount, selected, scores[0].number);
        for (int i = 0; results && i < resultCount && i < forms; ++i) {
            const FormInfo& f = dictionary->form_id_info[scores[i].form_id];
            results[i].form_id = scores[i].form_id;
            results[i].certainty = scores[i].f_value;
            memset(results[i].uuid, 0, sizeof results[i].uuid);
            memcpy(results[i].uuid, f.uuid, strnlen(f.uuid, sizeof f.uuid < 103 ? sizeof f.uuid : 103));
        }
    } catch (const std::bad_alloc&) {
        return end_error(34);
    }
    if (mask & 1) WriteLogF(4, ctx, "out - %s ec = 0x00000000", kTag);
    return 0;
}
