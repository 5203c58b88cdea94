/*
 * Writes a logical tree as text, node by node with its candidates and their records. Links between
 * nodes are printed as places in the node list instead of addresses, so equal trees give equal
 * text from run to run.
 */
#include "tree_dump.h"

#include <stdio.h>

#include <sstream>

namespace colortest {
namespace {

// Null gives a dash and an empty text a pair of quotes, so the two stay apart in the dump; "A1"
// gives 4131.
std::string hex(const char* text) {
    if (!text) return "-";
    std::string out;
    char b[4];
    // Read as unsigned, so a Shift-JIS byte such as 0x83 prints as 83 and is not sign-extended.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        snprintf(b, sizeof b, "%02x", *p);
        out += b;
    }
    return out.empty() ? "\"\"" : out;
}

// Gives -1 both for null and for a node that is not in the list, so a link out of the tree shows
// up as -1.
int index_of(const ls_logical_tree& t, const ls_logical_node* n) {
    for (uint32_t i = 0; n && t.nodes && i < t.node_count; ++i)
        if (t.nodes[i] == n) return int(i);
    return -1;
}

}  // namespace

std::string dump_tree(const ls_logical_tree& t) {
    std::ostringstream out;
    out << "nodes " << t.node_count << " records " << t.record_count << " root " << index_of(t, t.root) << '\n';
    for (uint32_t i = 0; t.nodes && i < t.node_count; ++i) {
        const ls_logical_node* n = t.nodes[i];
        // A null slot prints nothing but keeps its number, so the later indices still match the
        // list.
        if (!n) continue;
        out << "node " << i << ": id " << n->Node_ID << " meta " << n->Meta_Node_ID << " type " << n->Node_TYPE
            << " flag " << n->attribute << " parent " << index_of(t, n->parent) << " name "
            << (n->Meta_Node_char ? n->Meta_Node_char : "-") << " class " << n->class_number << ' '
            << (n->class_name ? n->class_name : "-") << " children";
        for (int32_t c = 0; n->children && c < n->child_count; ++c) out << ' ' << index_of(t, n->children[c]);
        out << " connected " << n->connected_count << '\n';
        for (int32_t c = 0; n->candidates && c < n->candidate_count; ++c) {
            const ls_candidate* cand = n->candidates[c];
            out << "  candidate " << c << ':';
            // A null candidate leaves its heading with no records, while a null record inside a
            // candidate prints a dash.
            for (int32_t k = 0; cand && cand->chars && k < cand->char_count; ++k) {
                const ls_char_info* r = cand->chars[k];
                if (!r) {
                    out << " -";
                    continue;
                }
                out << "\n    record flag " << r->Area_flag << " area " << r->left << ' ' << r->top << ' ' << r->right
                    << ' ' << r->bottom << " kwd " << hex(r->KWD) << " chars " << r->char_count << " text "
                    << hex(r->text) << '/' << r->text_length << " cells " << r->cell_count << " st "
                    << r->meta_st_no << " id " << r->meta_id_no << " parents " << r->parent_count;
            }
            out << '\n';
        }
    }
    return out.str();
}

}  // namespace colortest
