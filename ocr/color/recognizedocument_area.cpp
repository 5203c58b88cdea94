// Area recognition of the layout structure: tables, stamps, text blocks and characters of
// one area, the areas of table cells recursively, and the two cell-text workers that share
// the character reading of the whole page.
#include <string.h>

#include <algorithm>

#include "core_services.h"
#include "engineparam.h"
#include "ocr_pthread.h"
#include "ocrapi_document.h"
#include "profiler.h"
#include "recognizedocument.h"
#include "recognizedocument_binarize.h"
#include "recognizedocument_layout.h"
#include "textcolor.h"
#include "win32/clock.h"

namespace {

// Recognizes one area of a page by running the steps chosen in the options: tables, stamps, text
// blocks, then the characters of each text block. Table cells hold areas of their own, so
// recognizedocument_recognize_area calls itself for them with a copy of its inputs; the stop flag
// and the options stay shared through pointers. When threads may be used, text blocks are not read
// during that walk but queued in one work record. After the walk two workers drain the queue,
// taking jobs under a mutex. Without a record each block is read where the walk meets it.
uint32_t low16(ocr_status s) { return s & 0xFFFFu; }
// Only the low 16 bits decide: 0, 3 and 8 let the work go on, and a larger word such as 0x60001 is
// judged by its low half, 1, which counts as a failure.
bool empty_or_none(ocr_status s) { return low16(s) == 0 || low16(s) == 3 || low16(s) == 8; }

// Ties a profiler section to a scope, so the end call is made on every early return out of that
// scope as well.
struct section {
    const char* name;
    explicit section(const char* n) : name(n) { ocr_profile_begin(name); }
    ~section() { ocr_profile_end(name); }
};

// Each timed step owns two neighbouring words, the summed milliseconds and the number of runs. The
// calls here use 1, 3 and 5, so the pairs are 1-2, 3-4 and 5-6. The unsigned subtraction stays
// right when the tick count wraps.
void add_time(int word, DWORD t0) {
    recognizedocument_time[word] += GetTickCount() - t0;
    recognizedocument_time[word + 1] += 1;
}

ocr_rect clip(ocr_rect r, const ocr_rect& to) {
    r.left = std::max(r.left, to.left);
    r.top = std::max(r.top, to.top);
    r.right = std::min(r.right, to.right);
    r.bottom = std::min(r.bottom, to.bottom);
    return r;
}

// Moves the cell edges of each table out to the far side of their ruled lines. A slanted left rule
// with x 100 and 103 gives 100, and a right rule with 500 and 504 gives 504, so the cell covers
// its rules. An edge without a rule keeps the coordinate it had.
void cells_from_borders(ocr_doc_area* area) {
    for (uint32_t b = 0; b < area->block_count; ++b) {
        ocr_doc_block* t = area->blocks[b];
        if (!t || t->kind != 1) continue;
        for (uint32_t i = 0; i < t->cell_count; ++i) {
            ocr_doc_cell* c = t->cells[i];
            if (!c) continue;
            ocr_doc_rule *top = c->borders[0], *bottom = c->borders[1], *left = c->borders[2], *right = c->borders[3];
            if (left) c->x1 = std::min(left->x1, left->x2);
            if (top) c->y1 = int16_t(std::min(top->y1, top->y2));
            if (right) c->x2 = int16_t(std::max(right->x1, right->x2));
            if (bottom) c->y2 = int16_t(std::max(bottom->y1, bottom->y2));
        }
    }
}

// The blocks and cells of the area that text extraction leaves out, then its hints; false
// when memory runs out.
bool exclusions(const ocr_doc_area* area, ocr_rect** out, int32_t* count) {
    // This is an upper bound for the list: flagged and null cells are counted here but get no
    // entry below, so the count handed back can be smaller. A negative hint count is taken as
    // zero.
    uint32_t n = uint32_t(std::max(area->hint_count, 0));
    for (uint32_t b = 0; b < area->block_count; ++b)
        if (const ocr_doc_block* k = area->blocks[b]) n += k->kind == 1 ? k->cell_count : 1;
    *count = 0;
    *out = nullptr;
    // Nothing to leave out is a success with a null list, which the caller tells from a failed
    // allocation by the return value alone.
    if (!n) return true;
    ocr_rect* list = COLOR_ALLOC(ocr_rect, n);
    if (!list) return false;
    *out = list;
    int32_t m = 0;
    for (uint32_t b = 0; b < area->block_count; ++b) {
        const ocr_doc_block* k = area->blocks[b];
        if (!k) continue;
        // A table is left out cell by cell and its own rectangle is not listed; any other block
        // goes in whole, cut to the area.
        if (k->kind != 1) {
            list[m++] = clip(k->rect, area->rect);
            continue;
        }
        for (uint32_t i = 0; i < k->cell_count; ++i) {
            const ocr_doc_cell* c = k->cells[i];
            if (!c || c->flags) continue;
            list[m++] = clip(ocr_rect{c->x1, uint16_t(c->y1), uint16_t(c->x2), uint16_t(c->y2)}, area->rect);
        }
    }
    for (int32_t i = 0; i < area->hint_count; ++i) list[m++] = area->hints[i];
    *count = m;
    return true;
}

// No cell-text worker thread runs now (read under the engine's worker lock).
bool no_worker_running() {
    // A failed lock is answered as if a worker were running, which leads the caller to the
    // unthreaded path. The answer may be out of date once the lock is released, so run_workers
    // tests the counter again before it starts a thread.
    if (globaldata_lock_thread()) return false;
    const bool none = ocr_running_worker_threads == 0;
    globaldata_unlock_thread();
    return none;
}

ocr_bitmap_image page_of(const recognizedocument_area_inputs& in) {
    ocr_bitmap_image page{};
    page.bitmap = reinterpret_cast<const BYTE*>(in.working);
    page.resolution = in.resolution;
    return page;
}

bool is_text(const ocr_doc_block* b) { return b && (b->kind == 0 || b->kind == 6); }

// Blocks are read from the sub-pixel page image, made at the magnification of the text-image
// parameters (that of the sub-pixel text image is the text-block extraction's).
int reading_magnification(const recognizedocument_area_inputs* in) {
    // Missing parameters, and magnifications of 1 or less, all give 1, so the result can be used
    // as a factor without a test.
    return in->text_params && in->text_params->magnification > 1 ? in->text_params->magnification : 1;
}

// Copies the image record and narrows it to the block, in magnified pixels: with m = 2 a block
// from x 100 to 300 becomes 200 to 600. The rectangle list is dropped from the copy, and the bits
// are still those of the source image.
ocr_image_args scaled_block_image(const ocr_image_args* image, const ocr_doc_block* b, int m) {
    ocr_image_args a = *image;
    a.start = OCR_POINT(b->rect.left * m, b->rect.top * m);
    a.end = OCR_POINT(b->rect.right * m, b->rect.bottom * m);
    a.rects = nullptr;
    a.rect_count = 0;
    return a;
}

}  // namespace

// Holds the area's own block array, not a copy. The array must not be replaced after the area is
// appended, which is why recognizedocument_recognize_area swaps in a new list before it queues the
// area.
struct cell_area_entry {
    uint32_t block_count;
    ocr_doc_block** blocks;
    ocr_point start, end;
};
// Names a block by its indices: area counts into the record's area entries, block into that area's
// block array. The pointer is looked up only when a worker takes the job.
struct cell_job {
    uint32_t area, block, word;
};

// The work record shared by the nested calls and the workers. It owns only the arrays areas and
// jobs; the images, parameters, options, mutex and next position are borrowed and must outlive the
// workers.
struct recognizedocument_cell_work {
    ocr_image_args* request;
    BITMAPINFOHEADER* working;
    ocr_image_args* subpixel;
    ocr_text_image_param* params;
    ocr_document_params* options;
    int full;
    int32_t resolution;
    pthread_mutex_t* mutex;
    int32_t big;
    int subpixel_made;
    int worker;
    uint32_t area_count;
    cell_area_entry* areas;
    uint32_t job_count;
    cell_job* jobs;
    uint32_t* next;
    // The worker's own.
    uint32_t stop;
    int magnification;
};

// Writes three words for each text block and returns the number of jobs, so the buffer needs room
// for three times the text blocks. For area 2 with block kinds 0, 1 and 6 it writes 2,0,0 and
// 2,2,0 and returns 2; null blocks and other kinds are passed over.
uint32_t recognizedocument_add_jobs(uint32_t* jobs, ocr_doc_block* const* blocks, uint32_t count, uint32_t area) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i)
        if (is_text(blocks[i])) {
            jobs[3 * n] = area;
            jobs[3 * n + 1] = i;
            jobs[3 * n + 2] = 0;
            ++n;
        }
    return n;
}

namespace {

// Appends the area and its jobs; false when memory runs out (the record as it was).
bool append_area(recognizedocument_cell_work* w, const ocr_doc_area* area) {
    uint32_t texts = 0;
    for (uint32_t i = 0; i < area->block_count; ++i) texts += is_text(area->blocks[i]);
    // Both new arrays are made and filled before the old ones are freed, so a failure can leave
    // the record untouched.
    cell_area_entry* areas = COLOR_ALLOC(cell_area_entry, w->area_count + 1);
    // At least one element is asked for, so an area without text blocks does not turn into a
    // zero-size request whose result could look like a memory failure.
    cell_job* jobs = COLOR_ALLOC(cell_job, std::max<uint32_t>(w->job_count + texts, 1));
    if (!areas || !jobs) {
        COLOR_FREE(areas);
        COLOR_FREE(jobs);
        return false;
    }
    if (w->area_count) memcpy(areas, w->areas, sizeof *areas * w->area_count);
    if (w->job_count) memcpy(jobs, w->jobs, sizeof *jobs * w->job_count);
    areas[w->area_count] = {area->block_count, area->blocks, OCR_POINT(area->rect.left, area->rect.top),
                            OCR_POINT(area->rect.right, area->rect.bottom)};
    static_assert(sizeof(cell_job) == 3 * sizeof(uint32_t), "a job is three words");
    // The jobs take the area index from area_count, so the counter may only be raised after this
    // call; otherwise they would point one entry too far.
    w->job_count += recognizedocument_add_jobs(reinterpret_cast<uint32_t*>(jobs + w->job_count), area->blocks,
                                               area->block_count, w->area_count);
    w->area_count += 1;
    COLOR_FREE(w->areas);
    COLOR_FREE(w->jobs);
    w->areas = areas;
    w->jobs = jobs;
    return true;
}

void free_work(recognizedocument_cell_work* w) {
    if (!w) return;
    COLOR_FREE(w->areas);
    COLOR_FREE(w->jobs);
    COLOR_FREE(w);
}

// Turns a pthread error into a status: 12, which is ENOMEM, becomes 1 like the failed allocations
// here, and any other error becomes 14.
int lock_status(int error) { return error == 12 ? 1 : 14; }

// A threshold of 0 switches the test off. Otherwise the block is measured on the working page, not
// on the magnified image.
bool oversized(const recognizedocument_cell_work& w, const ocr_doc_block* b) {
    if (!w.big) return false;
    ocr_bitmap_image page{};
    page.bitmap = reinterpret_cast<const BYTE*>(w.working);
    page.resolution = w.resolution;
    return segmentcolorrecognition_has_big_chars(b, &page, w.big) != 0;
}

}  // namespace

// Takes jobs until the queue is empty, reading each block's characters into the block itself. The
// mutex guards the queue position and is also handed to the binarization; the reading runs outside
// it. A failure ends only this worker, and the other goes on with the jobs left.
ocr_status recognizedocument_cell_text_worker(recognizedocument_cell_work* w) {
    for (;;) {
        if (int e = ocr_pthread_mutex_lock(w->mutex)) return ocr_status(lock_status(e));
        const uint32_t p = *w->next;
        if (p >= w->job_count) {
            if (int e = ocr_pthread_mutex_unlock(w->mutex)) return ocr_status(lock_status(e));
            return 0;
        }
        const cell_job job = w->jobs[p];
        *w->next = p + 1;
        if (int e = ocr_pthread_mutex_unlock(w->mutex)) return ocr_status(lock_status(e));
        ocr_doc_block* b = w->areas[job.area].blocks[job.block];
        // The kind is tested again because the job holds only an index, and the block may have
        // changed since it was queued.
        if (!is_text(b)) continue;
        if (w->options->steps & OCR_DOC_STEP_READ) {
            // With a made sub-pixel image the block's part of it has to be binarized before the
            // reading, which takes its pixels from there.
            if (w->subpixel_made) {
                ocr_status st = ocr_status(recognizedocument_binarize_text_block_locked(
                    w->working, w->subpixel, w->params, OCR_POINT(b->rect.left, b->rect.top),
                    OCR_POINT(b->rect.right, b->rect.bottom), w->full, w->resolution, w->mutex));
                // Codes 3 and 8 from the binarization end this worker without an error, whereas
                // the same codes from the reading below let it go on to the next step.
                if (st && (low16(st) == 3 || low16(st) == 8)) return 0;
                if (st) return st;
            }
            section s("文字認識");
            const ocr_image_args image = scaled_block_image(w->subpixel, b, w->magnification);
            // A stop asked through the callback ends the recognition itself; the worker asks again.
            ocr_status st = textcolor_read_block(&image, w->magnification, w->options, b);
            if (!empty_or_none(st)) return st;
            if (w->stop || textcolor_event_characters(w->options, nullptr, 0)) return 0;
        }
        // This test also runs when no characters are read. A block with characters over the
        // threshold loses its text and becomes kind 2, so is_text no longer accepts it.
        if (oversized(*w, b)) {
            segmentcolorrecognition_clear_block_text(b);
            b->kind = 2;
        }
    }
}

namespace {

void* worker_entry(void* record) {
    return reinterpret_cast<void*>(uintptr_t(recognizedocument_cell_text_worker(
        static_cast<recognizedocument_cell_work*>(record))));
}

// The two workers over the record's queue; the first on a started thread when none runs.
ocr_status run_workers(recognizedocument_cell_work* work) {
    section s("recogCellTextThreadEntry");
    // The mutex and the queue position live on this stack frame, so a started thread has to be
    // joined before the function returns. The record is consumed: it is freed on every path, and
    // the caller must not touch it afterwards.
    pthread_mutex_t mutex;
    if (int e = ocr_pthread_mutex_init(&mutex, nullptr)) {
        free_work(work);
        return ocr_status(lock_status(e));
    }
    uint32_t next = 0;
    work->mutex = &mutex;
    work->next = &next;
    // The copies are taken after mutex and next are set, so both workers share one queue through
    // the same pointers. They also share the arrays areas and jobs, which are freed once, through
    // the original record.
    recognizedocument_cell_work one = *work, two = *work;
    one.worker = 1;
    two.worker = 2;
    auto finish = [&](ocr_status rc) {
        ocr_pthread_mutex_destroy(&mutex);
        free_work(work);
        return rc;
    };
    pthread_t thread{};
    bool started = false;
    if (int e = globaldata_lock_thread()) return finish(ocr_status(e));
    // The counter is tested and raised under one hold of the lock, so two callers cannot both
    // start a thread. If a worker already runs or the thread cannot be created, started stays
    // false and both workers run here in turn.
    if (ocr_running_worker_threads == 0 && ocr_pthread_create(&thread, nullptr, worker_entry, &one) == 0) {
        started = true;
        ++ocr_running_worker_threads;
    }
    if (int e = globaldata_unlock_thread()) {
        if (started) ocr_pthread_join(thread, nullptr);
        return finish(ocr_status(e));
    }
    ocr_status first = 0;
    // Without a thread the first worker normally drains the queue and the second finds it empty.
    // If the first ends early, the second takes over the remaining jobs.
    if (!started) first = recognizedocument_cell_text_worker(&one);
    ocr_status second = recognizedocument_cell_text_worker(&two);
    if (started) {
        void* result = nullptr;
        first = ocr_pthread_join(thread, &result) ? 14 : ocr_status(uintptr_t(result));
        if (int e = globaldata_lock_thread()) return finish(ocr_status(e));
        --ocr_running_worker_threads;
        if (int e = globaldata_unlock_thread()) return finish(ocr_status(e));
    }
    if (int e = ocr_pthread_mutex_destroy(&mutex)) {
        free_work(work);
        return ocr_status(lock_status(e));
    }
    free_work(work);
    // The statuses are looked at only after both workers are done, and an error of the first wins
    // over one of the second.
    if (!empty_or_none(first)) return first;
    if (!empty_or_none(second)) return second;
    return 0;
}

}  // namespace

ocr_status recognizedocument_recognize_area(recognizedocument_area_inputs* in, ocr_doc_area* area, int single,
                                            recognizedocument_cell_work* work) {
    (void)single;
    ocr_document_params& o = *in->options;
    // A null record marks a call that may create one. That is the outermost call, but also a
    // nested one when the outer call made no record; such a cell area can then queue and run its
    // own workers.
    const bool top = work == nullptr;
    const bool page = area->owner == nullptr;
    // 1.
    colour_pass_counter += 1;
    // 2.
    if ((o.steps & OCR_DOC_STEP_TABLES) && !(o.steps & OCR_DOC_STEP_NEW_TABLES)) {
        section s("図表・罫線・セル抽出(旧形式)");
        ocr_image_args image = *in->page_image;
        image.start = OCR_POINT(area->rect.left, area->rect.top);
        image.end = OCR_POINT(area->rect.right, area->rect.bottom);
        image.rects = area->hints;
        image.rect_count = area->hint_count;
        const DWORD t0 = GetTickCount();
        // Only the page itself, an area without an owner, collects stamp candidates. Cell areas
        // later read the same list through the copied inputs.
        ocr_stamp_box** candidates = page && (o.steps & OCR_DOC_STEP_STAMPS) ? in->candidates : nullptr;
        // The extra record is the extraction's second image (empty on this path); the table
        // engine's patches are its own, so none are handed over.
        ocr_status st = tablefigurecolor_extract(in->working, &image, &o, area, in->stop, nullptr, in->extra,
                                                 candidates, 0);
        add_time(1, t0);
        if (low16(st) != 0 && low16(st) != 8) return st;
        if (*in->stop) return 0;
        if (textcolor_event_progress(&o, area)) {
            *in->stop = 1;
            return 0;
        }
    }
    // 3.
    ocr_stamp_list stamps{};
    // Releases the extracted stamps on the early returns of the steps below.
    struct stamp_guard {
        ocr_stamp_list* list;
        ~stamp_guard() { removestampimage_free_list(list); }
    } guard{&stamps};
    if (o.steps & OCR_DOC_STEP_STAMPS) {
        ocr_stamp_box* boxes = in->candidates ? *in->candidates : nullptr;
        if (page && boxes && !removestampimage_extract(in->caller_dib, in->resolution * in->factor, &stamps, boxes))
            return 1;
        int32_t n = 0;
        // The candidate list carries no length; it ends at a box whose four coordinates are all
        // zero.
        if (boxes)
            while (boxes[n].x1 | boxes[n].y1 | boxes[n].x2 | boxes[n].y2) ++n;
        if (n) removestampimage_remove_objects(area, boxes, n);
    }
    // 4.
    if (o.steps & OCR_DOC_STEP_TEXT_BLOCKS) {
        int32_t count = 0;
        ocr_rect* excluded = nullptr;
        // The list is built before cells_from_borders moves the cell edges, so it holds the
        // coordinates the cells had on entry.
        const bool listed = exclusions(area, &excluded, &count);
        struct rect_guard {
            ocr_rect* p;
            ~rect_guard() { COLOR_FREE(p); }
        } rg{excluded};
        if (!listed) return 1;
        cells_from_borders(area);
        const bool text = (o.steps & OCR_DOC_STEP_SUBPIXEL_TEXT) && in->text_image && in->text_image->bits;
        ocr_image_args image = text ? *in->text_image : *in->page_image;
        image.start = OCR_POINT(area->rect.left, area->rect.top);
        image.end = OCR_POINT(area->rect.right, area->rect.bottom);
        image.rects = excluded;
        image.rect_count = count;
        if (page && stamps.count > 0 && !removestampimage_paste(&image, &stamps)) return 1;
        const DWORD t0 = GetTickCount();
        ocr_status st = 0;
        // The three given inputs go together: none of them means the blocks are extracted from the
        // image, all of them means the given text is used, and a mixture, such as a text with a
        // count of 0, returns 14.
        if (!in->given && !in->used && !in->given_count) {
            section s("テキストブロック・行抽出");
            // Mode 1 removes a cell's ruled lines; the text image already is the area image when
            // it is used, so the segmentation gets the sub-pixel text image as its context and
            // the magnification as its extra word.
            st = textblockcolor_extract(in->working, &image, &o, area, in->mode,
                                        const_cast<ocr_image_args*>(in->subpixel_text), uintptr_t(in->magnification));
        } else if (!in->given || !in->used || !in->given_count) {
            return 14;
        } else {
            st = ocrapi_textblock_emf_for_document(&image, in->given, in->given_count, 4, in->used, area);
        }
        add_time(3, t0);
        if (low16(st) != 0 && low16(st) != 8) return st;
        if (*in->stop) return 0;
        if (textcolor_event_done(&o, area)) {
            *in->stop = 1;
            return 0;
        }
        // A fixed reading mode overrides the direction found by the extraction, but only for
        // blocks of kind 0; kind 6 keeps its own.
        if (o.reading_mode == 0 || o.reading_mode == 1)
            for (uint32_t b = 0; b < area->block_count; ++b)
                if (ocr_doc_block* k = area->blocks[b]; k && k->kind == 0) k->direction = o.reading_mode;
    } else {
        // 5.
        cells_from_borders(area);
        if (o.steps & OCR_DOC_STEP_READ) {
            // Without text extraction the whole area is added as one more block to be read. The
            // new list is complete before the old one is freed, so a failed allocation leaves the
            // area as it was, and afterwards the area holds both the block and the list.
            ocr_doc_block* k = COLOR_ALLOC(ocr_doc_block, 1);
            ocr_doc_block** list = COLOR_ALLOC(ocr_doc_block*, area->block_count + 1);
            if (!k || !list) {
                COLOR_FREE(k);
                COLOR_FREE(list);
                return 1;
            }
            if (area->block_count) memcpy(list, area->blocks, sizeof *list * area->block_count);
            k->area = area;
            k->rect = area->rect;
            k->direction = o.reading_mode;
            list[area->block_count] = k;
            COLOR_FREE(area->blocks);
            area->blocks = list;
            area->block_count += 1;
        }
    }
    // 6.
    if (page && stamps.count > 0) {
        // The later binarization reads in->working, and step 7 copies that pointer into the work
        // record, so the stamp-free page must be in place before the record is made. A page left
        // in the out pointer by an earlier pass is freed first.
        BITMAPINFOHEADER* clean = recognizedocument_copy_dib_depth(in->caller_dib, in->factor);
        if (!clean) return 1;
        if (in->stamp_free && *in->stamp_free) COLOR_FREE(*in->stamp_free);
        if (in->stamp_free) *in->stamp_free = clean;
        in->working = clean;
    }
    removestampimage_free_list(&stamps);
    // 7.
    const int32_t big = get_engine_param_RemoveBigCharOnLayoutStructure() ? get_engine_param_BigCharTh() : 0;
    recognizedocument_cell_work* created = nullptr;
    if (!in->given && get_engine_param_UseThread() && area->block_count && ocr_pthread_available() &&
        no_worker_running()) {
        if (top) {
            created = COLOR_ALLOC(recognizedocument_cell_work, 1);
            if (!created) return 1;
            *created = recognizedocument_cell_work{in->request,
                                                  in->working,
                                                  in->subpixel_image,
                                                  in->text_params,
                                                  &o,
                                                  (o.steps & OCR_DOC_STEP_FULL) == OCR_DOC_STEP_FULL,
                                                  in->resolution,
                                                  nullptr,
                                                  big,
                                                  in->subpixel_made,
                                                  0,
                                                  0,
                                                  nullptr,
                                                  0,
                                                  nullptr,
                                                  nullptr,
                                                  0,
                                                  reading_magnification(in)};
            if (!append_area(created, area)) {
                free_work(created);
                return 1;
            }
            work = created;
        } else if (!append_area(work, area)) {
            // An area below an existing record is queued whether or not the thread conditions
            // hold, since its text blocks are skipped in step 8 and would otherwise stay unread.
            return 1;
        }
    } else if (!top && work && !append_area(work, area)) {
        return 1;
    }
    // Frees the record only in the call that created it; a nested call returns its status and
    // leaves the record to the outer one.
    auto fail = [&](ocr_status st) {
        if (created) free_work(created);
        return st;
    };
    // 8.
    const ocr_bitmap_image picture = page_of(*in);
    for (uint32_t i = 0; i < area->block_count; ++i) {
        ocr_doc_block* b = area->blocks[i];
        if (!b) continue;
        if (is_text(b)) {
            // The block is already in the queue, and the workers read it in step 9.
            if (work) continue;
            if (o.steps & OCR_DOC_STEP_READ) {
                if (in->subpixel_made) {
                    ocr_status st = ocr_status(recognizedocument_binarize_text_block_locked(
                        in->working, in->subpixel_image, in->text_params, OCR_POINT(b->rect.left, b->rect.top),
                        OCR_POINT(b->rect.right, b->rect.bottom), (o.steps & OCR_DOC_STEP_FULL) == OCR_DOC_STEP_FULL,
                        in->resolution, nullptr));
                    if (st && (low16(st) == 3 || low16(st) == 8)) return fail(0);
                    if (st) return fail(st);
                }
                const DWORD t0 = GetTickCount();
                ocr_status st = 0;
                if (!in->given) {
                    section s("文字認識");
                    const int m = reading_magnification(in);
                    const ocr_image_args image = scaled_block_image(in->subpixel_image, b, m);
                    st = textcolor_read_block(&image, m, &o, b);
                }
                add_time(5, t0);
                if (!empty_or_none(st)) return fail(st);
                // A stop is returned as 0, not as an error. The flag behind the pointer is what
                // makes the outer calls end their loops too.
                if (*in->stop) return fail(0);
                if (textcolor_event_characters(&o, nullptr, 0)) {
                    *in->stop = 1;
                    return fail(0);
                }
            }
            if (big > 0 && segmentcolorrecognition_has_big_chars(b, &picture, big)) {
                segmentcolorrecognition_clear_block_text(b);
                b->kind = 2;
            }
        } else if (b->kind == 1) {
            // A budget of 0 sets no limit and 1 means used up. Starting from 3, two tables are
            // entered (3 to 2, 2 to 1) and the third is skipped. The count lives in the shared
            // options, so tables inside cells use it up as well.
            if (o.table_budget == 1) continue;
            if (o.table_budget != 0) o.table_budget -= 1;
            // The copy keeps a cell area from changing the outer working page or the caller's
            // stamp-free page, while stop and options still point to the shared objects.
            recognizedocument_area_inputs nested = *in;
            nested.stamp_free = nullptr;
            for (uint32_t a = 0; a < b->area_count; ++a) {
                // The extra area after the cell areas (negative attribute) is no cell.
                if (!b->areas[a] || b->areas[a]->attribute < 0) continue;
                ocr_status st = recognizedocument_recognize_area(&nested, b->areas[a], b->area_count == 1, work);
                if (st) return fail(st);
                if (*in->stop) return fail(0);
            }
        }
    }
    // 9.
    if (top && created) {
        // The workers start only after the walk, when the blocks of all nested areas are queued.
        // append_area replaces the arrays without a lock, so nothing may be appended while they
        // run.
        ocr_status st = run_workers(created);
        if (st) return st;
    }
    // 10. The stamp-free page went to the caller's out pointer in step 6.
    return 0;
}
