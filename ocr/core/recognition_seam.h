// The engine's reach into its recognition subsystem at initialisation and release: the
// dictionary loader, the fast detailed-matching table, the bigram models and the MQDF
// dictionary. The engine calls them only through this table, so that the recognition
// subsystem can be wired in where it is built and tests can stand in for it.
#pragma once

struct ocr_dictionary_set;

struct ocr_recognition_services {
    // Loads paths 1 to 8 (paths[0] .. paths[7]; the first two may be null) for the parts of
    // the mask (bit 0 basic, 1 user 1, 2 user 2) into the set; 0 or a detail
    // (1 memory, 4 open, 5 read, 6 format).
    int (*init_load_dictionaries)(const char* const paths[8], unsigned partMask, ocr_dictionary_set* set);
    // Frees the loader's tables and per-class pattern blocks and clears its part of the set.
    void (*free_dictionaries)(ocr_dictionary_set* set);
    // Frees the packed fast detailed-matching table (built when the SSE2 flag is 0).
    void (*fastdetailmatch_free)(ocr_dictionary_set* set);
    void (*end_bigram)();
    void (*mqdf_free_dictionary)(ocr_dictionary_set* set);
};

// The services in use; never null.
const ocr_recognition_services* ocr_recognition();
// Replaces them (null restores the built-in table: the recognition subsystem's loaders).
void ocr_set_recognition(const ocr_recognition_services* services);
