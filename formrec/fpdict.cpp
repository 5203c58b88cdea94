// The form dictionary: the forms and the two pair-hash tables, in memory and in
// "AP_Form.dic" (little-endian fields, no header).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <new>

#include "fpcore.h"
#include "win32/paths.h"

namespace {

// Keeps the form dictionary in memory and on disk, and removes single forms from it in a way that
// can be taken back. Reading goes through a reader that knows how many bytes are left, writing
// through a sink that remembers its first failure, and both follow the same field order: forms,
// then the horizontal table, then the vertical one. The cells of the tables list forms by their
// index in the form array, so a removal must renumber the lists too. Functions that can fail
// return 0 or an error code, with 34 for lack of memory.
constexpr size_t kLineBytes = 104;
// The bytes of a form without lines: 20 for the five leading fields, 12 for the three long-line
// counts and 100 for the uuid.
constexpr size_t kFormFixedBytes = 132;

void put_i32(uint8_t* p, int32_t v) {
    // The unsigned copy gives defined shifts for negative values: -2 is stored as FE FF FF FF.
    const uint32_t u = static_cast<uint32_t>(v);
    p[0] = static_cast<uint8_t>(u), p[1] = static_cast<uint8_t>(u >> 8);
    p[2] = static_cast<uint8_t>(u >> 16), p[3] = static_cast<uint8_t>(u >> 24);
}

int32_t get_i32(const uint8_t* p) {
    // The top byte is widened to unsigned first, because shifting a byte of 128 or more into the
    // sign bit of an int would overflow.
    return static_cast<int32_t>(p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

void put_f64(uint8_t* p, double v) {
    uint64_t u;
    // Going through a 64-bit integer fixes the byte order in the file whatever the order of the
    // machine.
    memcpy(&u, &v, 8);
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

double get_f64(const uint8_t* p) {
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>(p[i]) << (8 * i);
    double v;
    memcpy(&v, &u, 8);
    return v;
}

// Fills exactly kLineBytes: two integers in 8 bytes, 24 reserved bytes, eight doubles in 64, the
// count and a zero word. decode_line must mirror each offset.
void encode_line(const RuledLine& l, uint8_t* p) {
    put_i32(p, l.state);
    put_i32(p + 4, l.aux);
    memcpy(p + 8, l.reserved1, 24);
    const double v[8] = {l.x1, l.y1, l.x2, l.y2, l.length, l.red, l.green, l.blue};
    for (int i = 0; i < 8; ++i) put_f64(p + 32 + 8 * i, v[i]);
    put_i32(p + 96, l.count);
    put_i32(p + 100, 0);
}

void decode_line(const uint8_t* p, RuledLine& l) {
    l.state = get_i32(p);
    l.aux = get_i32(p + 4);
    // These 24 bytes travel unchanged in both directions, whereas the last word is written as zero
    // and cleared on reading.
    memcpy(l.reserved1, p + 8, 24);
    double* v[8] = {&l.x1, &l.y1, &l.x2, &l.y2, &l.length, &l.red, &l.green, &l.blue};
    for (int i = 0; i < 8; ++i) *v[i] = get_f64(p + 32 + 8 * i);
    l.count = get_i32(p + 96);
    memset(l.reserved2, 0, 4);
}

// Releases what a dictionary holds; the number of line arrays and cell lists released.
int release(FormDictionary* d) {
    int freed = 0;
    if (d->form_id_info) {
        for (int i = 0; i < d->form_id_num; ++i) {
            FormInfo& f = d->form_id_info[i];
            // Counted before the frees, for the timing message of FreeDictionary.
            freed += (f.lines != nullptr) + (f.long_lines != nullptr);
            free(f.lines);
            free(f.long_lines);
        }
        free(d->form_id_info);
    }
    d->form_id_info = nullptr;
    d->form_id_num = 0;
    for (PairHashTable* t : {&d->hash_h, &d->hash_v}) {
        if (t->cells) {
            // Widened before multiplying so that the product of the two sides cannot overflow an
            // int.
            const long long n = static_cast<long long>(t->dim_x) * t->dim_y;
            for (long long i = 0; i < n; ++i) {
                freed += t->cells[i].forms != nullptr;
                free(t->cells[i].forms);
            }
            free(t->cells);
        }
        t->cells = nullptr;
        t->dim_x = t->dim_y = 0;
    }
    return freed;
}

bool make_table(PairHashTable* t) {
    t->cells = static_cast<HashCell*>(fp_calloc(static_cast<size_t>(kHashDim) * kHashDim, sizeof(HashCell)));
    if (!t->cells) return false;
    // The sides are set only once the cells exist, so a failed table keeps the sides it had before
    // the call.
    t->dim_x = t->dim_y = kHashDim;
    return true;
}

// Reads fields of a file whose size is known, so that every count can be checked against
// the bytes left before anything is allocated for it.
struct FieldReader {
    FILE* f;
    long long left;
    bool get(void* p, size_t n) {
        // Refusing before the read means a damaged count cannot lead past the known end of the
        // file.
        if (static_cast<long long>(n) > left) return false;
        if (n && fread(p, 1, n, f) != n) return false;
        left -= static_cast<long long>(n);
        return true;
    }
    bool i32(int32_t* v) {
        uint8_t b[4];
        if (!get(b, 4)) return false;
        *v = get_i32(b);
        return true;
    }
    // A count of items of at least itemBytes each that the rest of the file can hold.
    bool count(int32_t* v, long long itemBytes) { return i32(v) && *v >= 0 && *v <= left / itemBytes; }
};

// 0, 131 or 34. The array is null for no lines.
int read_lines(FieldReader& r, int32_t n, RuledLine** out) {
    *out = nullptr;
    if (n == 0) return 0;
    const size_t bytes = static_cast<size_t>(n) * kLineBytes;
    // The whole block is read in one go and decoded afterwards, so the layout of RuledLine in
    // memory need not match the file.
    uint8_t* raw = static_cast<uint8_t*>(fp_malloc(bytes));
    if (!raw) return 34;
    if (!r.get(raw, bytes)) {
        free(raw);
        return 131;
    }
    RuledLine* lines = static_cast<RuledLine*>(fp_calloc(n, sizeof(RuledLine)));
    if (!lines) {
        free(raw);
        return 34;
    }
    for (int32_t i = 0; i < n; ++i) decode_line(raw + kLineBytes * i, lines[i]);
    free(raw);
    *out = lines;
    return 0;
}

// Returns 0, 131 for bad or truncated data, or 34. Arrays already attached to the form are not
// freed here; ReadDictionary releases them along with the rest.
int read_form(FieldReader& r, FormInfo& f) {
    if (!r.i32(&f.form_id) || !r.i32(&f.count) || !r.i32(&f.width) || !r.i32(&f.height)) return 131;
    // The rest of the block after the lines needs 112 bytes.
    if (!r.i32(&f.line_count) || f.line_count < 0 ||
        f.line_count > (r.left - static_cast<long long>(kFormFixedBytes - 20)) / static_cast<long long>(kLineBytes))
        return 131;
    if (int ec = read_lines(r, f.line_count, &f.lines)) return ec;
    if (!r.i32(&f.long_line_count) || !r.i32(&f.long_h_count) || !r.i32(&f.long_v_count)) return 131;
    // The horizontal and vertical counts must add up to the number of long lines. They are added
    // as 64-bit values, so two large counts cannot wrap round to a match.
    if (f.long_line_count < 0 || f.long_h_count < 0 || f.long_v_count < 0 ||
        static_cast<long long>(f.long_h_count) + f.long_v_count != f.long_line_count ||
        f.long_line_count > (r.left - 100) / static_cast<long long>(kLineBytes))
        return 131;
    if (int ec = read_lines(r, f.long_line_count, &f.long_lines)) return ec;
    if (!r.get(f.uuid, sizeof f.uuid)) return 131;
    // Forces a terminator, so a field filled to its last byte still reads as a string.
    f.uuid[sizeof f.uuid - 1] = 0;
    return 0;
}

// Fills one table cell by cell. The cells and sides are set before the lists are read, so that
// after a failure release can walk what has been attached so far.
int read_table(FieldReader& r, PairHashTable& t, int32_t forms) {
    int32_t dx, dy;
    if (!r.i32(&dx) || !r.i32(&dy) || dx < 0 || dy < 0) return 131;
    const long long n = static_cast<long long>(dx) * dy;
    // Each cell takes at least its 4-byte count in the file, which bounds the table before it is
    // allocated.
    if (n > r.left / 4) return 131;
    // An empty table still asks for one cell, so a null pointer here means lack of memory and not
    // a side of 0.
    t.cells = static_cast<HashCell*>(fp_calloc(n ? static_cast<size_t>(n) : 1, sizeof(HashCell)));
    if (!t.cells) return 34;
    t.dim_x = dx, t.dim_y = dy;
    for (long long i = 0; i < n; ++i) {
        HashCell& c = t.cells[i];
        int32_t count;
        if (!r.count(&count, 4)) return 131;
        // An empty cell keeps a null list.
        if (count == 0) continue;
        const size_t bytes = static_cast<size_t>(count) * 4;
        uint8_t* raw = static_cast<uint8_t*>(fp_malloc(bytes));
        if (!raw) return 34;
        int32_t* list = static_cast<int32_t*>(fp_malloc(bytes));
        if (!list) {
            free(raw);
            return 34;
        }
        const bool ok = r.get(raw, bytes);
        bool valid = ok;
        for (int32_t k = 0; ok && k < count; ++k) {
            list[k] = get_i32(raw + 4 * k);
            // Recognition votes for the listed forms by index.
            if (list[k] < 0 || list[k] >= forms) valid = false;
        }
        free(raw);
        // The list is attached even when its contents are bad, so that release frees it after the
        // 131 below.
        c.forms = list;
        c.count = count;
        if (!valid) return 131;
    }
    return 0;
}

int read_all(FILE* f, long long size, FormDictionary& d) {
    FieldReader r{f, size};
    // Set only after the array exists and before the forms are read. On a later failure release
    // then visits all n entries, including those not yet filled, which is why the array must start
    // zeroed.
    int32_t n;
    if (!r.count(&n, kFormFixedBytes)) return 131;
    if (n >= 1) {
        d.form_id_info = static_cast<FormInfo*>(fp_calloc(n, sizeof(FormInfo)));
        if (!d.form_id_info) return 34;
    }
    d.form_id_num = n;
    for (int32_t i = 0; i < n; ++i)
        if (int ec = read_form(r, d.form_id_info[i])) return ec;
    if (int ec = read_table(r, d.hash_h, n)) return ec;
    return read_table(r, d.hash_v, n);
}

// Once a write fails, ok stays false and later calls write nothing, so the caller may emit the
// whole dictionary and test ok once at the end.
struct ByteSink {
    FILE* f;
    bool ok = true;
    void bytes(const void* p, size_t n) {
        if (ok && !fp_write_all(f, p, n)) ok = false;
    }
    void i32(int32_t v) {
        uint8_t b[4];
        put_i32(b, v);
        bytes(b, 4);
    }
    void lines(const RuledLine* l, int32_t n) {
        if (!ok || n <= 0) return;
        uint8_t* raw = static_cast<uint8_t*>(fp_malloc(static_cast<size_t>(n) * kLineBytes));
        // Lack of memory counts as a failed write, because a file missing these lines would not
        // match the counts already written.
        if (!raw) {
            ok = false;
            return;
        }
        for (int32_t i = 0; i < n; ++i) encode_line(l[i], raw + kLineBytes * i);
        bytes(raw, static_cast<size_t>(n) * kLineBytes);
        free(raw);
    }
};

void write_table(ByteSink& s, const PairHashTable& t) {
    s.i32(t.dim_x);
    s.i32(t.dim_y);
    // Zero cells when the array is null, which leaves the writing of the empty counts to the last
    // loop.
    const long long n = t.cells ? static_cast<long long>(t.dim_x) * t.dim_y : 0;
    for (long long i = 0; i < n && s.ok; ++i) {
        const HashCell& c = t.cells[i];
        s.i32(c.count);
        if (c.count > 0) {
            uint8_t* raw = static_cast<uint8_t*>(fp_malloc(4 * static_cast<size_t>(c.count)));
            if (!raw) {
                s.ok = false;
                return;
            }
            for (int32_t k = 0; k < c.count; ++k) put_i32(raw + 4 * k, c.forms[k]);
            s.bytes(raw, 4 * static_cast<size_t>(c.count));
            free(raw);
        }
    }
    // A table released without cells still writes its cell count in full.
    for (long long i = t.cells ? n : 0; i < static_cast<long long>(t.dim_x) * t.dim_y && s.ok; ++i) s.i32(0);
}

}  // namespace

// Makes a change final by freeing what it replaced. The line arrays of surviving forms are shared
// by the old and the new form array, so only those of the deleted form are in dropped. The reset
// clears active, so a second call does nothing.
void CommitDictionaryChange(DictionaryUndo* undo) {
    if (!undo || !undo->active) return;
    for (const DictionaryUndo::Cell& c : undo->cells) free(c.old.forms);
    for (RuledLine* l : undo->dropped) free(l);
    free(undo->old_forms);
    *undo = DictionaryUndo();
}

// Puts the old state back. The saved cell pointers lead into the cell arrays of the tables, so the
// dictionary must not have been freed or reloaded since the change.
void UndoDictionaryChange(FormDictionary* dictionary, DictionaryUndo* undo) {
    if (!undo || !undo->active) return;
    // The old lists return to their cells before the new ones are freed, so no cell is left
    // pointing at freed memory.
    for (const DictionaryUndo::Cell& c : undo->cells) *c.cell = c.old;
    for (void* p : undo->made) free(p);
    dictionary->form_id_info = undo->old_forms;
    dictionary->form_id_num = undo->old_form_id_num;
    *undo = DictionaryUndo();
}

// Overwrites the struct without freeing anything, so a dictionary that still holds data must go
// through FreeDictionary first.
int CreateDictionary(FormDictionary* dictionary, int, const LogContext*) {
    if (!dictionary) return 34;
    *dictionary = FormDictionary{};
    if (!make_table(&dictionary->hash_h) || !make_table(&dictionary->hash_v)) {
        // The first table may exist when the second one fails.
        release(dictionary);
        return 34;
    }
    return 0;
}

// Replaces the contents without freeing them, as CreateDictionary does. Returns 130 when the file
// cannot be opened, 131 when it is not a regular file or its data is bad, and 34 for lack of
// memory; after a failure the dictionary is empty.
int ReadDictionary(const char* path, FormDictionary* dictionary, const LogContext* context) {
    if (!dictionary) return 34;
    *dictionary = FormDictionary{};
    FILE* f = path ? fopen(plat::map_path(path).c_str(), "rb") : nullptr;
    int ec = 130;
    if (f) {
        struct stat st;
        ec = 131;
        // Only a regular file has a size that can serve as the limit for the counts read from it.
        if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
            try {
                ec = read_all(f, static_cast<long long>(st.st_size), *dictionary);
            } catch (const std::bad_alloc&) {
                ec = 34;
            }
        }
        if ((fp_log_mask() & 0x40) && ec != 130)
            WriteLogF(0x40, context, "CSL - %s read dictionary->form_id_num=%d", "[ReadDictionary]",
                      dictionary->form_id_num);
        fclose(f);
    }
    if (ec != 0) {
        // Comes after the log line above, which still reports how many forms had been announced.
        release(dictionary);
        WriteLogF(1, context, "ERR - %s Dictionary file load error", "[ReadDictionary]");
    }
    return ec;
}

int WriteDictionary(const char* path, FormDictionary* dictionary, const LogContext* context) {
    // The new file is written beside the old one and put in its place only when complete,
    // so a failure leaves the old file as it was.
    std::string target, temp;
    try {
        target = path ? plat::map_path(path) : std::string();
        // The temporary name lies in the same folder as the target, so the rename does not have to
        // cross file systems.
        temp = target + ".new";
    } catch (const std::bad_alloc&) {
        WriteLogF(1, context, "ERR - %s memory error ec=0x%08X", "[WriteDictionary]", 34);
        return 34;
    }
    // A null path or dictionary skips the open and is reported as 130 like a file that cannot be
    // opened.
    FILE* f = path && dictionary ? fopen(temp.c_str(), "wb") : nullptr;
    if (!f) {
        WriteLogF(1, context, "ERR - %s file open error{Lines dictionary file} ec=0x%08X", "[WriteDictionary]", 130);
        return 130;
    }
    ByteSink s{f};
    s.i32(dictionary->form_id_num);
    for (int i = 0; i < dictionary->form_id_num && dictionary->form_id_info; ++i) {
        const FormInfo& fi = dictionary->form_id_info[i];
        s.i32(fi.form_id);
        s.i32(fi.count);
        s.i32(fi.width);
        s.i32(fi.height);
        s.i32(fi.line_count);
        s.lines(fi.lines, fi.line_count);
        s.i32(fi.long_line_count);
        s.i32(fi.long_h_count);
        s.i32(fi.long_v_count);
        s.lines(fi.long_lines, fi.long_line_count);
        s.bytes(fi.uuid, sizeof fi.uuid);
    }
    write_table(s, dictionary->hash_h);
    write_table(s, dictionary->hash_v);
    // Buffered data may only reach the disk on closing, so a full disk can show up here. Closing
    // comes before the rename, so that an incomplete file never takes the old one's place.
    const bool closed = fclose(f) == 0;
    if (!s.ok || !closed || rename(temp.c_str(), target.c_str()) != 0) {
        unlink(temp.c_str());
        WriteLogF(1, context, "ERR - %s file write error{Lines dictionary file} ec=0x%08X", "[WriteDictionary]", 132);
        return 132;
    }
    return 0;
}

// Frees the contents but not the struct. The clock is read only when timing is logged.
void FreeDictionary(FormDictionary* dictionary, const LogContext* context) {
    if (!dictionary) return;
    const bool timed = (fp_log_mask() & 0x1000) != 0;
    int64_t mark = timed ? fp_counter() : 0;
    const int freed = release(dictionary);
    if (timed)
        WriteLogF(0x1000, context, "PFM - %s total free time =%.2f [ms] No. of free-memory=%d", "[FreeDictionary]",
                  fp_elapsed_ms(&mark), freed);
}

// Removes form d in two stages. The first builds the new lists and the new form array without
// touching the dictionary; the second swaps them in and allocates nothing, so it cannot fail
// halfway. With an undo object the old data is kept until it is committed or undone; without one
// it is freed at once. An undo object still active from an earlier change must be settled first,
// as its contents are replaced.
int DeleteFormDictionaryData(int d, FormDictionary* dictionary, const LogContext* context, DictionaryUndo* undo) {
    WriteLogF(0x40, context, "in  - %s DeleteTarget: form_id=%4d", "[DeleteFormDictionaryData]", d);
    if (!dictionary || d < 0 || d >= dictionary->form_id_num || !dictionary->form_id_info) {
        WriteLogF(1, context, "ERR - %s ec=%08X DeleteTarget: form_id=%4d Caution=%d", "[DeleteFormDictionaryData]",
                  36, d, 0);
        return 36;
    }
    const int n = dictionary->form_id_num;
    DictionaryUndo change;
    auto fail = [&]() {
        for (void* p : change.made) free(p);
        WriteLogF(1, context, "ERR - %s ec=%08X DeleteTarget: form_id=%4d Caution=%d", "[DeleteFormDictionaryData]",
                  34, d, 0);
        return 34;
    };
    struct NewCell {
        HashCell* cell;
        HashCell value;
    };
    std::vector<NewCell> cells;
    FormInfo* forms = nullptr;
    try {
        change.made.reserve(16);
        // Deleting the only form leaves a null array and a count of 0.
        if (n > 1) {
            forms = static_cast<FormInfo*>(fp_malloc(sizeof(FormInfo) * (n - 1)));
            if (!forms) return fail();
            change.made.push_back(forms);
        }
        // Every list that holds d or a later index gets a new copy, so that the old lists
        // stay intact until the change is committed.
        for (PairHashTable* t : {&dictionary->hash_h, &dictionary->hash_v}) {
            const long long total = t->cells ? static_cast<long long>(t->dim_x) * t->dim_y : 0;
            for (long long i = 0; i < total; ++i) {
                HashCell& c = t->cells[i];
                if (c.count <= 0 || !c.forms) continue;
                int keep = 0;
                bool touched = false;
                for (int k = 0; k < c.count; ++k) {
                    // keep is the length of the new list, while touched also catches lists that
                    // only need renumbering.
                    keep += c.forms[k] != d;
                    touched |= c.forms[k] >= d;
                }
                // A list with only indices below d stays in place and is shared by the old and new
                // state.
                if (!touched) continue;
                HashCell v{keep, nullptr};
                if (keep > 0) {
                    v.forms = static_cast<int32_t*>(fp_malloc(sizeof(int32_t) * keep));
                    if (!v.forms) return fail();
                    change.made.push_back(v.forms);
                    int o = 0;
                    for (int k = 0; k < c.count; ++k)
                        if (c.forms[k] != d) v.forms[o++] = c.forms[k] > d ? c.forms[k] - 1 : c.forms[k];
                }
                cells.push_back({&c, v});
            }
        }
        // Space is reserved now so that the insertions of the second stage cannot throw.
        change.cells.reserve(cells.size());
        change.dropped.reserve(2);
    } catch (const std::bad_alloc&) {
        return fail();
    }

    const FormInfo& gone = dictionary->form_id_info[d];
    const int caution = gone.lines == nullptr || gone.long_lines == nullptr;
    for (int i = 0, o = 0; i < n; ++i) {
        if (i == d) continue;
        // A shallow copy: both arrays now point to the same lines, and the old array must be freed
        // without freeing them.
        forms[o] = dictionary->form_id_info[i];
        // Later forms move down one place and take their new index as form_id; earlier forms keep
        // the id they had.
        if (i > d) forms[o].form_id = o;
        ++o;
    }
    if (gone.lines) change.dropped.push_back(gone.lines);
    if (gone.long_lines) change.dropped.push_back(gone.long_lines);
    for (const NewCell& c : cells) {
        // Saves the old count and list before the next line overwrites the cell.
        change.cells.push_back({c.cell, *c.cell});
        *c.cell = c.value;
    }
    change.old_forms = dictionary->form_id_info;
    change.old_form_id_num = n;
    change.active = true;
    dictionary->form_id_info = forms;
    dictionary->form_id_num = n - 1;
    if (undo)
        *undo = std::move(change);
    else
        CommitDictionaryChange(&change);
    WriteLogF(0x40, context, "out - %s ec=%08X DeleteTarget: form_id=%4d Caution=%d", "[DeleteFormDictionaryData]", 0,
              d, caution);
    return 0;
}
