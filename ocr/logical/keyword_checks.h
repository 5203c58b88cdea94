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
struct ext_keyword_set;
struct ext_word_extract;

// Up to this many characters in a neighbourhood or a following-character list.
constexpr int32_t kLsCharLimit = 2000;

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
// reading order; chars and marks hold kLsCharLimit entries, more is status 1. The data and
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
// The layout area holding more than 850 per mille of the characters' box (less its excluded
// parts), the nested one preferred; *area_count becomes 1 when one is found.
ocr_status ls_pick_area_of_chars(const ocr_document_structure* document, const ocr_doc_area** area,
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
