// The page lattice of one text call: every line's lattice appended for the language module.
#include <string.h>

#include "globaldata.h"
#include "lattice.h"
#include "memcorewrapper.h"
#include "search_line.h"
#include "tools.h"

// Rebuilds the page lattice with one more line at its end. Nodes and candidate lists are copied
// into larger arrays, the new nodes receive a confidence and mapped codes, and then the whole page
// is relinked and numbered as one sequence. The work area takes over the new arrays only after
// that. The caller must pass the same accumulated counter for each line of a page, starting from
// zero.
void langseg_append_page_lattice(const ocr_cand_node* lattice, int count, int* accumulated, int* error,
                                 ocr_work_area* work) {
    *error = 0;
    if (!work || !work->thread || !(work->thread->option_flags & OCR_OPT_LANGUAGE_MODULE) || count <= 0) return;
    const size_t old = size_t(*accumulated), total = old + size_t(count);
    auto* nodes = static_cast<ocr_cand_node*>(ocr_mem_calloc(total, sizeof(ocr_cand_node), OCR_MEM_HERE));
    auto* lists = static_cast<ocr_cand_entry*>(
        ocr_mem_calloc(total * OCR_LATTICE_CANDIDATES, sizeof(ocr_cand_entry), OCR_MEM_HERE));
    if (!nodes || !lists) {
        ocr_mem_free(nodes, OCR_MEM_HERE);
        ocr_mem_free(lists, OCR_MEM_HERE);
        *error = 1;
        return;
    }
    if (old && work->page_lattice) {
        // The copied nodes still point into the old arrays until the loop over all nodes below
        // resets their links and candidates.
        memcpy(nodes, work->page_lattice, old * sizeof(ocr_cand_node));
        memcpy(lists, work->page_lattice_lists, old * OCR_LATTICE_CANDIDATES * sizeof(ocr_cand_entry));
    }
    for (int i = 0; i < count; ++i) {
        ocr_cand_node& n = nodes[old + size_t(i)];
        n = lattice[i];
        ocr_cand_entry* list = lists + (old + size_t(i)) * OCR_LATTICE_CANDIDATES;
        if (lattice[i].candidates)
            memcpy(list, lattice[i].candidates, OCR_LATTICE_CANDIDATES * sizeof(ocr_cand_entry));
        // Must run before the codes are mapped, as it reads the list with its original codes. A
        // confidence of 0.5 is stored as 500.
        n.on_path = int32_t(tools_candidate_confidence(reinterpret_cast<const uint16_t*>(list)) * 1000.0f);
        for (int k = 0; k < OCR_LATTICE_CANDIDATES; ++k) list[k].code = search_line_map_symbol_code(list[k].code);
    }
    int16_t addFirst = 0, addLast = 0;
    for (size_t i = 0; i < total; ++i) {
        ocr_cand_node& n = nodes[i];
        n.candidates = lists + i * OCR_LATTICE_CANDIDATES;
        n.prev = i ? &nodes[i - 1] : nullptr;
        n.next = i + 1 < total ? &nodes[i + 1] : nullptr;
        // A node 0..0 after the start marks a new line. If the previous line ends with 2..2, its
        // nodes 0..0 and 1..1 become 3..3 and 4..4. Lines appended earlier already carry their
        // shift and are not moved again.
        if (i > 0 && n.first == 0 && n.last == 0) {
            addFirst = int16_t(nodes[i - 1].first + 1);
            addLast = int16_t(nodes[i - 1].last + 1);
        }
        n.first = int16_t(n.first + addFirst);
        n.last = int16_t(n.last + addLast);
    }
    // The old arrays are the source of the copies above, so they can be released only now.
    ocr_mem_free(work->page_lattice, OCR_MEM_HERE);
    ocr_mem_free(work->page_lattice_lists, OCR_MEM_HERE);
    work->page_lattice = nodes;
    work->page_lattice_lists = lists;
    work->page_lattice_count = int32_t(total);
    *accumulated = int(total);
}

void langseg_free_page_lattice(ocr_work_area* work) {
    if (!work) return;
    ocr_mem_free(work->page_lattice, OCR_MEM_HERE);
    ocr_mem_free(work->page_lattice_lists, OCR_MEM_HERE);
    // Clearing the pointers makes a repeated call harmless to the released arrays. The caller's
    // accumulated counter must restart at zero as well.
    work->page_lattice = nullptr;
    work->page_lattice_lists = nullptr;
    work->page_lattice_count = 0;
}
