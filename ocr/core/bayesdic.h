// The loader of the Bayes classifier's dictionary file into the dictionary set's Bayes
// record (recognition/bayes.h): 3525 big-endian records of 6628 bytes.
#pragma once

#include <stdint.h>

#include "recognition/bayes.h"

#define OCR_BAYES_VECTOR 288
#define OCR_BAYES_RECORD_BYTES (4 + OCR_BAYES_VECTOR * 3 + OCR_BAYES_MAX_VECTORS * OCR_BAYES_VECTOR)

// The process-wide record. The dictionary set points at it only while a dictionary is
// loaded; the parameter pair is kept in it from zuvo_ocr_bayes_paramset on.
ocr_bayes_dictionary* bayes_dictionary();
