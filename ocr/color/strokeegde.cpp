/*
 * Finds stroke edges in one or two grey planes and returns them as a one-bit bitmap with component
 * boxes. A plane is optionally median-smoothed, run through a Sobel variant picked by the flags,
 * thresholded from its own edge statistics, then labelled and filtered. The threaded path splits
 * only the median and Sobel steps, and run_shared joins its workers before the next step reads
 * their output. The pair functions process both planes in turn and merge the second plane's small
 * components into the first bitmap. Several helpers take ownership of buffers passed to them, so
 * their callers must not free those again.
 */
#include "strokeegde.h"

#include <string.h>

#include "core_services.h"
#include "graytotextimg.h"
#include "graytotextimg_edges.h"
#include "graytotextimg_select.h"
#include "ocr_pthread.h"

namespace {

inline size_t bit_row(int width) { return (size_t(width) + 7) / 8; }
// Pixel x sits in byte x / 8 under mask 0x80 >> (x mod 8), so x = 10 tests 0x20 in byte 1. The
// caller must keep x and y inside the bitmap.
inline bool black(const uint8_t* bits, size_t row, int x, int y) {
    return bits[size_t(y) * row + size_t(x >> 3)] & (0x80u >> (x & 7));
}

// The row form fills a buffer the caller has allocated and ends with share and shares; the
// whole-image form hands back its buffer through the uint8_t**.
typedef int (*sobel_rows_fn)(const uint8_t*, int, int, uint8_t*, int, int);
typedef int (*sobel_fn)(const uint8_t*, int, int, uint8_t**, void*);

sobel_fn sobel_for(uint32_t flags) {
    const bool f4 = flags & 0x04, f8 = flags & 0x08;
    return f4 && f8 ? graytotextimg_sobel_magnitude
           : f4     ? graytotextimg_sobel_balanced
           : f8     ? graytotextimg_sobel_sum
                    : graytotextimg_sobel_suppressed;
}
// Must map the flag bits to the same variants as sobel_for, or a page's edges would depend on
// whether threads were used.
sobel_rows_fn sobel_rows_for(uint32_t flags) {
    const bool f4 = flags & 0x04, f8 = flags & 0x08;
    return f4 && f8 ? graytotextimg_sobel_magnitude_rows
           : f4     ? graytotextimg_sobel_balanced_rows
           : f8     ? graytotextimg_sobel_sum_rows
                    : graytotextimg_sobel_suppressed_rows;
}

// Edge image of the plane on the calling thread (smoothed first with flag 0x10).
int edge_image(const uint8_t* plane, int width, int height, uint32_t flags, uint8_t** edges) {
    *edges = nullptr;
    const uint8_t* source = plane;
    uint8_t* smooth = nullptr;
    if (flags & 0x10) {
        if (graytotextimg_median_cross(plane, width, height, &smooth)) return 1;
        source = smooth;
    }
    const int rc = sobel_for(flags)(source, width, height, edges, nullptr);
    COLOR_FREE(smooth);
    return rc ? 1 : 0;
}

// Threshold, labelling and the 20 / 50 filter with pre-clean; the edge image is freed.
int components_of_edges(const uint8_t* plane, int width, int height, uint8_t* edges, int threshold,
                        uint8_t** bits, ocr_cc_rect** boxes, uint16_t* count) {
    uint8_t* edge_bits = nullptr;
    const int t = graytotextimg_threshold_image(edges, width, height, threshold, &edge_bits);
    // The edge image is finished with once thresholded, so it is freed before the result is tested
    // and both paths release it.
    COLOR_FREE(edges);
    if (t) return 1;
    ocr_cc_rect* labels = nullptr;
    uint16_t n = 0;
    int rc = graytotextimg_label(edge_bits, width, height, &labels, &n);
    if (rc == 0) rc = graytotextimg_filter_components(plane, edge_bits, width, height, labels, n, 20, 50, bits, boxes,
                                                      count, 1);
    COLOR_FREE(edge_bits), COLOR_FREE(labels);
    return rc;
}

// Labelling and the filter again on a bitmap the caller gives up.
int refilter(const uint8_t* plane, int width, int height, uint8_t* in_bits, uint8_t** bits, ocr_cc_rect** boxes,
             uint16_t* count) {
    // Boxes from an earlier labelling cannot be reused here, because the bitmap has changed since
    // they were made.
    ocr_cc_rect* labels = nullptr;
    uint16_t n = 0;
    int rc = graytotextimg_label(in_bits, width, height, &labels, &n);
    if (rc == 0) rc = graytotextimg_filter_components(plane, in_bits, width, height, labels, n, 20, 50, bits, boxes,
                                                      count, 1);
    COLOR_FREE(in_bits), COLOR_FREE(labels);
    return rc;
}

// ---- Shared steps.

constexpr int kMaxShares = 64;

// One share of a step. Each thread has its own record, while the buffers and the start mutex are
// common to all shares of the step. The edges pointer stays null during the median step.
struct share_record {
    const uint8_t* source;
    int width, height;
    uint8_t* median;
    uint8_t* edges;
    uint32_t flags;
    int share, shares;
    pthread_mutex_t* start;
};

// Uses the mutex as a gate: run_shared holds it until the share counts are final, so a worker
// blocks here and then releases it at once for the next one. Error 12 is reported as 1, other
// errors as 14.
int wait_for_start(pthread_mutex_t* start) {
    int e = ocr_pthread_mutex_lock(start);
    if (e == 0) e = ocr_pthread_mutex_unlock(start);
    return e == 0 ? 0 : e == 12 ? 1 : 14;
}

void* median_worker(void* arg) {
    share_record* r = static_cast<share_record*>(arg);
    // The error code travels as the thread's return value and comes back through the join; a null
    // pointer therefore means success.
    if (int e = wait_for_start(r->start)) return reinterpret_cast<void*>(intptr_t(e));
    // The border is not split into shares. Share 0 exists even when no worker could be started,
    // since the calling thread then takes that number, so the border is written exactly once.
    if (r->share == 0) graytotextimg_median_cross_border(r->source, r->width, r->height, r->median);
    graytotextimg_median_cross_rows(r->source, r->width, r->height, r->median, r->share, r->shares);
    return nullptr;
}

void* sobel_worker(void* arg) {
    share_record* r = static_cast<share_record*>(arg);
    if (int e = wait_for_start(r->start)) return reinterpret_cast<void*>(intptr_t(e));
    sobel_rows_for(r->flags)(r->source, r->width, r->height, r->edges, r->share, r->shares);
    return nullptr;
}

// One step dealt round-robin to the workers that can be started and the calling thread.
int run_shared(void* (*worker)(void*), share_record* records, pthread_t* handles, int* results, int shares,
               pthread_mutex_t* start) {
    // Held while workers are created, because the total number of shares is known only after the
    // last creation attempt.
    int e = ocr_pthread_mutex_lock(start);
    if (e) return e == 12 ? 1 : 14;
    globaldata_lock_thread();
    int created = 0;
    bool made[kMaxShares] = {};
    for (int attempt = 0; attempt < shares - 1; ++attempt) {
        // The running count covers the whole engine, so other pages' workers reduce what is
        // started here. With shares = 4 and one worker already running, two are started and the
        // total becomes three shares.
        if (ocr_running_worker_threads >= shares - 1) break;
        records[created].share = created;
        // On failure `created` stays put and the next attempt reuses the same slot, which keeps
        // records, handles and share numbers free of gaps.
        if (ocr_pthread_create(&handles[created], nullptr, worker, &records[created]) == 0) {
            made[created] = true;
            ++ocr_running_worker_threads;
            ++created;
        }
    }
    const int total = created + 1;
    // The rows are dealt by the number of threads that really exist. Using the requested count
    // would leave the rows of unstarted workers undone.
    for (int i = 0; i <= created; ++i) records[i].shares = total;
    records[created].share = created;
    globaldata_unlock_thread();
    // Must come before the calling thread runs its own share, since that call locks the same
    // mutex.
    ocr_pthread_mutex_unlock(start);

    // The calling thread's share; its start wait passes at once.
    results[created] = int(reinterpret_cast<intptr_t>(worker(&records[created])));
    // Every started worker is joined even if a share has failed, because the caller frees the
    // records and image buffers after this returns.
    for (int i = 0; i < created; ++i) {
        void* value = nullptr;
        results[i] = made[i] && ocr_pthread_join(handles[i], &value) == 0 ? int(reinterpret_cast<intptr_t>(value)) : 14;
        globaldata_lock_thread();
        --ocr_running_worker_threads;
        globaldata_unlock_thread();
    }
    // The failing share with the lowest number decides the code.
    for (int i = 0; i <= created; ++i)
        if (results[i]) return results[i];
    return 0;
}

}  // namespace

// The steps do not rise evenly: 59 gives 60, 79 gives 89, 80 drops to 50, 119 gives 89 and 120
// gives 100.
int strokeegde_single_threshold(int t) {
    if (t < 60) return 60;
    if (t < 80) return t + 10;
    if (t < 120) return t - 30;
    return t - 20;
}

// Values from 100 up pass unchanged. With flag 0x20, 40 becomes 40 + 6 = 46, and 95 stays 95
// because the half is truncated; without the flag both become 100.
int strokeegde_threaded_threshold(int t, uint32_t flags) {
    if (t >= 100) return t;
    return flags & 0x20 ? t + int(float(100 - t) * 0.1) : 100;
}

// Four requested with one running gives 3; two requested with five running gives 1. The upper
// limit matches the fixed array in run_shared. The running count may change after the lock is
// dropped, so run_shared tests it again for each worker.
int strokeegde_share_count(int requested) {
    int shares = requested;
    globaldata_lock_thread();
    if (ocr_running_worker_threads > 0) shares = requested - ocr_running_worker_threads;
    globaldata_unlock_thread();
    if (shares < 1) shares = 1;
    return shares > kMaxShares ? kMaxShares : shares;
}

void strokeegde_remove_frame(uint8_t* bits, int width, int height) {
    const size_t row = bit_row(width);
    int row_count[10] = {}, col_count[10] = {};
    int rows[10], cols[10];
    int nr = 0, nc = 0;
    // In a low image the two lists can overlap: height 3 gives 0, 1 from the top and 2, 1 from the
    // bottom. Row 1 is then counted and cleared twice, with the same result as once. A height of 1
    // gives no rows at all.
    for (int y = 0; y < 5 && y < height - 1; ++y) rows[nr++] = y;
    for (int y = height - 1; y > height - 6 && y > 0; --y) rows[nr++] = y;
    for (int x = 0; x < 5 && x < width - 1; ++x) cols[nc++] = x;
    for (int x = width - 1; x > width - 6 && x > 0; --x) cols[nc++] = x;
    for (int i = 0; i < nr; ++i)
        for (int x = 0; x < width; ++x) row_count[i] += black(bits, row, x, rows[i]);
    // Columns are counted before any row is cleared, so removing a horizontal frame line does not
    // lower the column counts.
    for (int i = 0; i < nc; ++i)
        for (int y = 0; y < height; ++y) col_count[i] += black(bits, row, cols[i], y);
    // Strictly more than half: at width 100 a row with 51 black pixels goes and one with 50 stays.
    for (int i = 0; i < nr; ++i)
        if (row_count[i] > 0.5 * width) memset(bits + size_t(rows[i]) * row, 0, row);
    for (int i = 0; i < nc; ++i)
        if (col_count[i] > 0.5 * height) {
            // Clears one bit and keeps its seven neighbours: column 10 gives the mask 0xDF for
            // byte 1.
            const uint8_t keep = uint8_t(~(0x80u >> (cols[i] & 7)));
            for (int y = 0; y < height; ++y) bits[size_t(y) * row + size_t(cols[i] >> 3)] &= keep;
        }
}

int strokeegde_edge_components(const uint8_t* plane, int width, int height, uint8_t** bits, ocr_cc_rect** boxes,
                               uint16_t* count, uint32_t flags, int frame_check) {
    *bits = nullptr, *boxes = nullptr, *count = 0;
    uint8_t* edges = nullptr;
    if (edge_image(plane, width, height, flags, &edges)) return 1;
    // The threshold has to be taken first, as components_of_edges frees the edge image.
    const int t = strokeegde_single_threshold(graytotextimg_edge_threshold(edges, width, height, nullptr, nullptr));
    int rc = components_of_edges(plane, width, height, edges, t, bits, boxes, count);
    if (rc || !frame_check) return rc;
    bool frame = false;
    for (uint16_t i = 0; i < *count && !frame; ++i) {
        // Box corners are inclusive, hence the + 1. At width 400 a component 301 pixels wide
        // counts as a frame, one of 300 does not.
        const ocr_cc_rect& b = (*boxes)[i];
        frame = (b.x2 - b.x1 + 1) > 0.75 * width || (b.y2 - b.y1 + 1) > 0.75 * height;
    }
    if (!frame) return 0;
    strokeegde_remove_frame(*bits, width, height);
    COLOR_FREE(*boxes);
    // Ownership of the bitmap moves to refilter, which frees it. The outputs are reset first so
    // that they do not point to released memory if labelling fails.
    uint8_t* cleaned = *bits;
    *bits = nullptr, *boxes = nullptr, *count = 0;
    return refilter(plane, width, height, cleaned, bits, boxes, count);
}

int strokeegde_edge_components_mt(const uint8_t* plane, int width, int height, uint8_t** bits, ocr_cc_rect** boxes,
                                  uint16_t* count, uint32_t flags, int threads) {
    *bits = nullptr, *boxes = nullptr, *count = 0;
    const int shares = strokeegde_share_count(threads);
    uint8_t* edges = nullptr;
    // Only the edge image falls back to the calling thread; the threaded threshold rule below
    // still applies.
    if (shares < 2 || !ocr_pthread_available()) {
        if (edge_image(plane, width, height, flags, &edges)) return 1;
    } else {
        share_record* records = COLOR_ALLOC(share_record, shares);
        pthread_t* handles = COLOR_ALLOC(pthread_t, shares);
        int* results = COLOR_ALLOC(int, shares);
        pthread_mutex_t start;
        bool mutex_made = false;
        uint8_t* median = nullptr;
        int rc = 0;
        const size_t n = size_t(width) * size_t(height);
        if (!records || !handles || !results) rc = 1;
        if (!rc) {
            const int e = ocr_pthread_mutex_init(&start, nullptr);
            if (e) rc = e == 12 ? 1 : 14;
            // Remembered so that cleanup destroys the mutex only if it was initialised.
            mutex_made = e == 0;
        }
        const uint8_t* source = plane;
        if (!rc && (flags & 0x10)) {
            median = COLOR_ALLOC(uint8_t, n ? n : 1);
            if (!median) rc = 1;
            // Share numbers and totals are placeholders here; run_shared sets the real ones.
            for (int i = 0; !rc && i < shares; ++i)
                records[i] = {plane, width, height, median, nullptr, flags, 0, shares, &start};
            if (!rc) rc = run_shared(median_worker, records, handles, results, shares, &start);
            source = median;
        }
        if (!rc) {
            edges = COLOR_ALLOC(uint8_t, n ? n : 1);
            if (!edges) rc = 1;
            // The records are refilled because run_shared changed them, and the source may now be
            // the smoothed plane. Its workers have been joined, so that plane is complete.
            for (int i = 0; !rc && i < shares; ++i)
                records[i] = {source, width, height, median, edges, flags, 0, shares, &start};
            if (!rc) rc = run_shared(sobel_worker, records, handles, results, shares, &start);
        }
        if (mutex_made) ocr_pthread_mutex_destroy(&start);
        COLOR_FREE(records), COLOR_FREE(handles), COLOR_FREE(results), COLOR_FREE(median);
        if (rc) {
            // On success components_of_edges frees the edge image; this path never gets there.
            COLOR_FREE(edges);
            return rc;
        }
    }
    const int t =
        strokeegde_threaded_threshold(graytotextimg_edge_threshold(edges, width, height, nullptr, nullptr), flags);
    return components_of_edges(plane, width, height, edges, t, bits, boxes, count);
}

// Changes the first bitmap in place. All black pixels inside an accepted box are copied, including
// those of another component that reaches into it.
int strokeegde_merge_small(int width, int height, uint8_t* first, const uint8_t* second, const ocr_cc_rect* boxes,
                           uint16_t count, ocr_cc_rect** out_boxes, uint16_t* out_count) {
    const size_t row = bit_row(width);
    for (uint16_t i = 0; i < count; ++i) {
        const ocr_cc_rect& b = boxes[i];
        // The test is on the corner difference: x1 = 10 and x2 = 109 differ by 99 and pass, x2 =
        // 110 is skipped.
        if (b.x2 - b.x1 >= 100 || b.y2 - b.y1 >= 100) continue;
        if (b.x1 > b.x2 || b.y1 > b.y2 || b.x2 >= width || b.y2 >= height) continue;
        for (int y = b.y1; y <= b.y2; ++y)
            for (int x = b.x1; x <= b.x2; ++x)
                if (black(second, row, x, y)) first[size_t(y) * row + size_t(x >> 3)] |= uint8_t(0x80u >> (x & 7));
    }
    // Added pixels can join components of the first bitmap, so its earlier boxes no longer hold
    // and everything is labelled afresh.
    return graytotextimg_label(first, width, height, out_boxes, out_count);
}

namespace {

// Takes over all four buffers. The first bitmap goes to the caller on success and is freed on
// failure; the others are freed either way.
int pair_of(int rc1, int rc2, int width, int height, uint8_t* bits1, ocr_cc_rect* boxes1, uint8_t* bits2,
            ocr_cc_rect* boxes2, uint16_t count2, uint8_t** bits, ocr_cc_rect** boxes, uint16_t* count) {
    int rc = rc1 ? rc1 : rc2;
    COLOR_FREE(boxes1);
    if (!rc) rc = strokeegde_merge_small(width, height, bits1, bits2, boxes2, count2, boxes, count);
    COLOR_FREE(bits2), COLOR_FREE(boxes2);
    if (rc) {
        COLOR_FREE(bits1);
        return rc;
    }
    *bits = bits1;
    return 0;
}

}  // namespace

int strokeegde_pair(const uint8_t* first, const uint8_t* second, int width, int height, uint8_t** bits,
                    ocr_cc_rect** boxes, uint16_t* count, uint32_t flags, int frame_check) {
    *bits = nullptr, *boxes = nullptr, *count = 0;
    uint8_t *b1 = nullptr, *b2 = nullptr;
    ocr_cc_rect *l1 = nullptr, *l2 = nullptr;
    uint16_t n1 = 0, n2 = 0;
    const int rc1 = strokeegde_edge_components(first, width, height, &b1, &l1, &n1, flags, frame_check);
    // After a failure on the first plane the second is not processed, and rc2 = 0 lets pair_of
    // report the first code. Adding 0x08 gives the second plane the sum variant, or the magnitude
    // variant if 0x04 is set.
    const int rc2 = rc1 ? 0 : strokeegde_edge_components(second, width, height, &b2, &l2, &n2, flags | 0x08, frame_check);
    return pair_of(rc1, rc2, width, height, b1, l1, b2, l2, n2, bits, boxes, count);
}

int strokeegde_pair_mt(const uint8_t* first, const uint8_t* second, int width, int height, uint8_t** bits,
                       ocr_cc_rect** boxes, uint16_t* count, uint32_t flags, int threads) {
    *bits = nullptr, *boxes = nullptr, *count = 0;
    uint8_t *b1 = nullptr, *b2 = nullptr;
    ocr_cc_rect *l1 = nullptr, *l2 = nullptr;
    uint16_t n1 = 0, n2 = 0;
    const int rc1 = strokeegde_edge_components_mt(first, width, height, &b1, &l1, &n1, flags, threads);
    // Unlike strokeegde_pair, this clears 0x04 as well, so the second plane gets the sum variant
    // whatever the caller's flags.
    const int rc2 = rc1 ? 0
                        : strokeegde_edge_components_mt(second, width, height, &b2, &l2, &n2,
                                                        (flags & ~0x04u) | 0x08u, threads);
    return pair_of(rc1, rc2, width, height, b1, l1, b2, l2, n2, bits, boxes, count);
}
