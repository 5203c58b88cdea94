// The keyword steps of the version-2 pass: excluded lines and string checks, the keyword
// checks, keyword areas, item extension and wildcard trimming, and the wildcard extension
// of data keywords (both versions).
//
// Words of the attribute blocks these steps read. Line rule (general): resolution, the mark
// strings, f4 mark ratio, f5 minimum count, f6 minimum line length. Character attribute
// (string): max/min/fix_char_no, data_merge_param, the prohibit and essential lists, f12
// count factor, f15 height ratio, f16 height factor, f17 mark depth, f19 prohibited score
// limit, f20 mark score limit, f21 prohibited depth, f22 essential depth, f23 gap factor (of
// the wildcard extension), f24 alignment factor, f26 following characters examined, f27 item
// gap factor, the separators as delimiters. Neighbour rule (cell): f4 neighbour tolerance.
// Relation block (position): the four node lists, f20 whole-page search, f21 character
// share, f22 search levels, min_dx/min_dy/max_dx/max_dy the search offsets, f34 overlap limit,
// f36/f37 right gap bounds, f38/f39 downward gap bounds.
#pragma once

#include <stdint.h>

#include "O9ipocrcore.h"
#include "keyword_records.h"

struct ls_state;
struct ls_params_v1;
struct ls_set;
struct ls_set_member;
struct ls_conversion;
struct ext_keyword_set;
struct ext_word_extract;
struct ext_ex_keyword_set;
struct ext_ex_data_entry;
struct ext_ex_extract_info;

// Up to this many characters in a neighbourhood or a following-character list.
constexpr int32_t kLsKeywordCharLimit = 2000;

// The attribute block of the keyword's candidate: its item candidate when it has only an
// item group, its data candidate when it has only a data group, else null.
const ls_attribute* ls_keyword_attributes(const ls_keyword* keyword);

// The length (1 or 2) with which one of the first `depth` candidates of the character
// reads the text at byte p (0 for none; the last matching candidate decides). A two-byte
// candidate matches the lead and trail bytes; with full_width also the full-width form of
// the single byte; a one-byte candidate its byte. Candidates scoring `score_limit` or more
// are passed over (0: no limit).
int32_t ls_char_reads(const ocr_doc_char* c, const char* text, int32_t length, int32_t p, int32_t depth,
                      bool full_width, uint32_t score_limit = 0);

// Excluded lines: text lines mostly of mark characters, and the longest dotted run of a line.
ocr_status ls_make_set2_exclude_mark_lines(ocr_document_structure* document, const ls_attribute* defaults,
                                           ls_state* state);
ocr_status ls_make_set2_exclude_dotted_runs(ocr_document_structure* document, const ls_attribute* defaults,
                                            ls_state* state);
ocr_status ls_make_set2_find_dotted_run(ocr_doc_char* const* chars, int32_t count, const ls_attribute* defaults,
                                        ls_state* state, int32_t* found, ocr_rect* rect);

// String checks: 0x8 added when a non-empty essential list has no string read in the
// keyword; 0x4 when a prohibited string is read in the keyword's neighbourhood (status 1
// for a neighbourhood above 2000 characters).
ocr_status ls_make_set2_essential_item(ls_keyword* keyword, int32_t count, ls_attr_text_group* const* lists);
ocr_status ls_make_set2_essential_data(ls_keyword* keyword, int32_t count, ls_attr_text_group* const* lists);
ocr_status ls_make_set2_prohibited_item(const ocr_document_structure* document, ls_state* state, ls_keyword* keyword,
                                        const char* text);
ocr_status ls_make_set2_prohibited_data(const ocr_document_structure* document, ls_state* state, ls_keyword* keyword,
                                        const char* text);

// The keyword's characters (mark 1) among the document characters on its band (mark 0) in
// reading order; chars and marks hold kLsKeywordCharLimit entries, more is status 1. The data and
// item forms cut it at wide gaps and (item) other areas; the item form gives 1 when the
// keyword's characters lie in more than 100 areas.
ocr_status ls_keyword_neighbourhood(const ocr_document_structure* document, ls_state* state, const ls_keyword* keyword,
                                    const ocr_doc_char** chars, uint16_t* marks, int32_t* count);
ocr_status ls_keyword_neighbourhood_data(const ocr_document_structure* document, ls_state* state,
                                         const ls_keyword* keyword, const ocr_doc_char** chars, uint16_t* marks,
                                         int32_t* count);
ocr_status ls_keyword_neighbourhood_item(const ocr_document_structure* document, ls_state* state,
                                         const ls_keyword* keyword, const ocr_doc_char** chars, uint16_t* marks,
                                         int32_t* count);
// The layout area (the page or one of its blocks) holding more than 850 per mille of the
// characters' box (less the page's excluded parts), the nested one preferred; a block found
// is given in *area with *area_count 1 (the page has no block record).
ocr_status ls_pick_area_of_chars(const ocr_document_structure* document, const ocr_doc_block** area,
                                 int32_t* area_count, const ocr_doc_char* const* chars, int32_t count);

// Wildcard extension of data keywords: a data string beginning (ending) with a marked '*'
// takes the characters standing directly before (after) the found text on its block.
// Version 2 over the keyword lists (node count + class count records; keywords of origin 0),
// version 1 over the data extracts of the keyword sets' data entries. 0 or
// 0x10001; a keyword keeps what was added before a refusal.
ocr_status ls_extend_wildcards_v2(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                  ls_state* state, ls_node_keywords* lists);
ocr_status ls_extend_wildcards_v1(const ocr_document_structure* document, const ls_params_v1* params, ls_state* state,
                                  ext_keyword_set* sets, int32_t count);
// Removes characters taller than the height factor times the character height from the
// data keywords whose candidate's first part holds a wildcard mark (version 2).
ocr_status ls_trim_tall_chars(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                              ls_state* state, ls_node_keywords* lists);
// One character more at the end or the front (version 2: a copy of the document character);
// the keyword's arrays are rebuilt first, so a refusal (0x10001) leaves it as it was.
ocr_status ls_keyword_append_char(ls_keyword* keyword, const ocr_doc_char* c);
ocr_status ls_keyword_prepend_char(ls_keyword* keyword, const ocr_doc_char* c);
// Removes position i; the area and e_area become the box of the other present characters.
// At num 0 the value list is released and chars[0] cleared.
ocr_status ls_keyword_remove_char(ls_keyword* keyword, int32_t i);
// The same edits on a version-1 extract, which holds the document's own characters.
ocr_status ls_extract_append_char(ext_word_extract* extract, ocr_doc_char* c);
ocr_status ls_extract_prepend_char(ext_word_extract* extract, ocr_doc_char* c);

// Keyword checks. The item checks run over the keyword lists of ITEM nodes, the data checks
// over those of DATA nodes (list i belongs to meta node i, list node_count + c to class c);
// flags: 0x200000 area characters, 0x8 essential, 0x4 prohibited, 0x80 lost an overlap
// contest, 0x8000 other classes only, and replacing the word 0x20000 character count,
// 0x40000 excluded area, 0x80000 too low. Status 1 from a string check ends them.
ocr_status ls_make_set2_item_chars(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                   ls_state* state, ls_node_keywords* lists);
ocr_status ls_make_set2_data_chars(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                   ls_state* state, ls_node_keywords* lists);
ocr_status ls_make_set2_overlap_items(const ls_meta_logical_structure* meta, ls_node_keywords* lists);
ocr_status ls_make_set2_overlap_data(const ls_meta_logical_structure* meta, ls_node_keywords* lists);
ocr_status ls_make_set2_class_overlap(const ls_meta_logical_structure* meta, ls_node_keywords* lists);
ocr_status ls_make_set2_check_excluded(ls_state* state, ls_keyword* keyword);
// Edit alignment of two Shift-JIS texts: per text (deletions, insertions, substitutions,
// matches, distance), text 2 with the first two swapped. 1 when either text is longer than
// 1000 bytes (nothing written).
ocr_status ls_text_alignment(const char* text1, const char* text2, int32_t length1, int32_t length2,
                             uint16_t* counts1, uint16_t* counts2);

// Keyword areas: the layout areas holding each keyword (found from its characters' text
// lines, or for a keyword made from a caller area the areas overlapping it); status 1 above
// 2000 areas. The four area arrays are swapped in whole.
ocr_status ls_make_set2_keyword_areas(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                      ls_node_keywords* lists, int32_t node);
ocr_status ls_make_set2_item_areas(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                   ls_node_keywords* lists);
ocr_status ls_make_set2_data_areas(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                   ls_node_keywords* lists);
// The document characters right of the keyword on its band, by left edge (out holds 2000;
// more is status 1).
ocr_status ls_following_chars(const ocr_document_structure* document, const ls_keyword* keyword,
                              const ocr_doc_char** out, int32_t* count);
ocr_status ls_match_delimiter(const ls_attribute* attributes, ls_state* state, const ocr_doc_char* c,
                              const char* delimiter, uint16_t* mark);
// Item keywords grow to the right over a following delimiter of their candidate.
ocr_status ls_make_set2_extend_items(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                     ls_state* state, ls_node_keywords* lists);
// Wildcard data keywords lose their leading characters over a keyword of the parent node
// (0x400000 when none is left; status 1 above 100 overlapping parent keywords); the member
// form trims a pair member against its ancestor set.
ocr_status ls_make_set2_trim_wildcards(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                       ls_state* state, ls_node_keywords* lists);
ocr_status ls_make_set2_trim_member(const ls_set* ancestor, ls_set_member* member);

// The version-1 keyword pass: the page read into the document, the items searched over every
// character of the image's region and the data over those of a layout block, the characters
// the reading added that no item occurrence lists released, then the wildcard extension. The
// key-set array is sets[index - 1] with counts[index - 1] + class_count sets; a failed reading
// or search is the pass's status.
ocr_status ls_keyword_pass_v1(const ocr_document_input* input, const void* params, ocr_document_structure* document,
                              ls_params_v1* record, ls_state* state, ext_keyword_set** sets, int32_t* counts,
                              int32_t index, int32_t class_count);
// Before the version-2 set steps: every node entry undecided with no chosen set and empty
// booking lists, every member at cost 1000000 and not booked. Always 0.
ocr_status ls_reset_conversion(const ls_meta_logical_structure* meta, ls_state* state, ls_conversion* conversion);
// Mode 3: per caller area one keyword (origin 2, rate 10000) in the first data group of every
// DATA node that has data groups; the node's other keywords more than 850 per mille inside
// the (possibly widened) area get 0x80.
ocr_status ls_keywords_add_caller_areas(const ocr_document_structure* document, const ls_meta_logical_structure* meta,
                                        ls_node_keywords* lists, const ocr_rect* areas, int32_t count);
// Partial recognition: keywords of a node to be read again that its records cover by more
// than 500 per mille in sum get 0x1000.
ocr_status ls_flag_covered_keywords(const ls_logical_tree* tree, const ls_meta_logical_structure* meta,
                                    ls_node_keywords* lists);

// Releases what the keyword sets hold (texts, labels, extracts with their characters and
// marks), not the set array, which belongs to the caller; the counts become 0. Version 1
// frees only the pointer blocks of its extracts (their characters are the document's).
// Always 0.
ocr_status ls_free_keyword_sets(ext_ex_keyword_set* sets, int32_t count);
ocr_status ls_ext_free_keyword_sets(ext_keyword_set* sets, int32_t count);
// Releases only the extracts of the data entries; their counts become 0. Always 0.
ocr_status ls_free_data_extracts(ext_ex_data_entry* entries, int32_t count);

// The version-2 keyword pass: keyword sets from the form, item extraction over the searched
// item nodes, in partial recognition the fixed nodes' records, then one keyword record per
// node and class (node_count + class_count records into *out, also on a later failure),
// item groups and checks, the data search per item and data node and per class, and the
// data checks, areas, extension and trimming. Mode 3 adds the caller areas. The keyword sets
// are released whatever the outcome.
ocr_status ls_keyword_pass_v2(const ocr_document_input* input, const void* params, ocr_document_structure* document,
                              const ls_meta_logical_structure* meta, ls_logical_tree* tree, ls_state* state,
                              ls_node_keywords** out, const ocr_rect* areas, int32_t area_count, int32_t mode);
// One engine-allocated keyword from an extended extract: its own character copies (owner and
// line those of the page record, null without one), values 0xFFFF for a missing position and
// 0 for an unowned copy; nothing kept on a refusal (0x10001).
ocr_status ls_keyword_from_extract(const ext_ex_extract_info* extract, ls_keyword** out);
// An extract from a tree's character record: its characters copied (unowned), rate 1.0,
// lineage 1, marks of ones; 0x10001 with nothing kept.
ocr_status ls_extract_from_char_info(const ls_char_info* info, ext_ex_extract_info* out);
// Partial recognition: the entry named by the one record of every fixed tree node gets that
// record's extract in place of its own. A node with more records, or a record naming an
// entry the set does not have, gives 0x10000 before any entry changes.
ocr_status ls_keep_fixed_nodes(const ls_logical_tree* tree, const ls_meta_logical_structure* meta,
                               ext_ex_keyword_set* sets);
// Filing: item groups per item candidate with a keyword per extract of the matching entry;
// data groups (made once) per data or class candidate, grown by the entries' extracts.
ocr_status ls_keywords_make_item_groups(const ls_meta_logical_structure* meta, ext_ex_keyword_set* sets,
                                        ls_node_keywords* records);
ocr_status ls_keywords_add_node_data(ls_node_keywords& record, const ls_meta_node* node, ext_ex_keyword_set& set);
ocr_status ls_keywords_add_class_data(ls_node_keywords& record, const ls_meta_class* cls, ext_ex_keyword_set& set);
