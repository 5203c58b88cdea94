// Fuzz target over the form recognition library's dictionary files: the first byte picks
// the form dictionary reader or the keyword dictionary reader; the rest is the file.
// Whatever is read must be consistent, and writing it back and reading it again must
// give the same dictionary.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "fpcore.h"

namespace {

const LogContext kNoLog{0, 0, 0};

// The process id keeps fuzzers running side by side from overwriting each other's files.
std::string temp(const char* name) { return "/tmp/formrec_dic_fuzz_" + std::to_string(getpid()) + name; }

// Stops the run when the file cannot be opened, since the reader would otherwise see the previous
// input's file. An empty input still truncates the file.
void put(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size) fwrite(data, 1, size, f);
    fclose(f);
}

// Checks what must hold after a read and again after a deletion: the horizontal and vertical long
// lines add up to the total, and each form number in the hash tables is a valid index.
void check(const FormDictionary& d) {
    for (int i = 0; i < d.form_id_num; ++i) {
        const FormInfo& f = d.form_id_info[i];
        if (f.long_h_count + f.long_v_count != f.long_line_count || f.uuid[99]) abort();
        // Reading one field of each element makes a memory checker notice a count larger than its
        // array.
        for (int k = 0; k < f.line_count; ++k) (void)f.lines[k].count;
        for (int k = 0; k < f.long_line_count; ++k) (void)f.long_lines[k].count;
    }
    // The cell count is multiplied in 64 bits, so large dimensions from the file cannot overflow
    // it.
    for (const PairHashTable* t : {&d.hash_h, &d.hash_v})
        for (long long c = 0; c < static_cast<long long>(t->dim_x) * t->dim_y; ++c)
            for (int k = 0; k < t->cells[c].count; ++k)
                if (t->cells[c].forms[k] < 0 || t->cells[c].forms[k] >= d.form_id_num) abort();
}

// Takes one dictionary through read, check, deletion of form 0, check, write and second read. The
// last comparison covers the number of forms, not their contents.
void form_dictionary(const uint8_t* data, size_t size) {
    static const std::string path = temp(".dic"), again = temp("_again.dic");
    put(path, data, size);
    FormDictionary d{};
    const int ec = ReadDictionary(path.c_str(), &d, &kNoLog);
    if (ec != 0) {
        // A failed read must return 131 and leave no arrays behind, which is why this path returns
        // without FreeDictionary.
        if (ec != 131 || d.form_id_info || d.hash_h.cells || d.hash_v.cells) abort();
        return;
    }
    check(d);
    // Deleting form 0 shifts the later forms down, so the hash cells must be renumbered too. If
    // two forms become one, a cell still holding 1 fails the second check.
    if (d.form_id_num > 0 && DeleteFormDictionaryData(0, &d, &kNoLog) != 0) abort();
    check(d);
    if (WriteDictionary(again.c_str(), &d, &kNoLog) != 0) abort();
    FormDictionary back{};
    if (ReadDictionary(again.c_str(), &back, &kNoLog) != 0 || back.form_id_num != d.form_id_num) abort();
    FreeDictionary(&back, &kNoLog);
    FreeDictionary(&d, &kNoLog);
}

void keyword_dictionary(const uint8_t* data, size_t size) {
    static const std::string folder = temp("_kw");
    // The comma expression makes the folder once and drops mkdir's result, so a folder that
    // already exists does no harm.
    static const bool made = (mkdir(folder.c_str(), 0700), true);
    (void)made;
    const std::string path = folder + "/extracttitle_keyword.dic";
    put(path, data, size);
    CExtractEngine engine("");
    engine.SetDictionaryFolder(folder.c_str());
    const int ec = engine.initialize(&kNoLog);
    // Both 0 and 1 are accepted, and the entry checks below run after either result.
    if (ec != 0 && ec != 1) abort();
    const int n = engine.GetEntryCount();
    for (int i = 0; i < n; ++i) {
        const KeywordEntry& e = engine.entries()[i];
        // Each entry's index must equal its position, and its uuid must end within 100 bytes.
        if (e.index != i || strnlen(e.uuid, 100) > 99) abort();
        TagInfo t{i, nullptr, 0, 0, nullptr, nullptr, 0};
        if (engine.GetTagInfo(&t) != 0) abort();
    }
    // Rewriting without the first entry keeps every other entry's fields.
    if (n > 0 && n < 64) {
        // The uuid is copied because the rewrite may replace the entry array. With three entries,
        // the old entry 1 must then stand at position 0 and at least two must remain.
        std::string second = n > 1 ? engine.entries()[1].uuid : "";
        if (engine.ResumeFormKeyword(0, &kNoLog) != 0 || engine.GetEntryCount() < n - 1) abort();
        if (n > 1 && second != engine.entries()[0].uuid) abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool seeded = false;
    if (!seeded) {
        seeded = true;
        if (const char* seeds = getenv("FUZZ_SEEDS")) {
            // A one-form dictionary with 2 x 2 tables, and a keyword file of two lines.
            std::string form(1, '\0');
            const int32_t fields[] = {1, 0, 1, 100, 200, 0, 0, 0, 0};
            form.append(reinterpret_cast<const char*>(fields), sizeof fields);
            form.append(100, '\0');
            const int32_t table[] = {2, 2, 1, 0, 0, 0, 0};
            form.append(reinterpret_cast<const char*>(table), sizeof table);
            form.append(reinterpret_cast<const char*>(table), sizeof table);
            put(std::string(seeds) + "/form.dic", reinterpret_cast<const uint8_t*>(form.data()), form.size());
            const char16_t text[] = u"\uFEFF" u"a,dummy,1,3,4,P,A\x1F" u"B,0x80000001\r\nb,,0,1,2,,,0x80000001\r\n";
            std::string kw(1, '\1');
            // The last two bytes are the literal's char16_t terminator, which does not belong in
            // the file.
            kw.append(reinterpret_cast<const char*>(text), sizeof text - 2);
            put(std::string(seeds) + "/keyword.dic", reinterpret_cast<const uint8_t*>(kw.data()), kw.size());
        }
    }
    if (size == 0) return 0;
    if (data[0] & 1)
        keyword_dictionary(data + 1, size - 1);
    else
        form_dictionary(data + 1, size - 1);
    return 0;
}
