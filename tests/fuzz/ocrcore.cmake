# The OCR engine core's readers of caller and library data: argument records, parameter
# strings and the handwriting recogniser's answer record.
if(TARGET ocrcore_objects)
  # with the text objects, whose export the colour library's box selection reads with
  add_fuzz_target(ocrcore_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrcore_fuzz.cpp
    LIBS ocrcore_objects ocrtext_objects ocrresult_objects ocrlayout_objects ocr_services platform)
endif()
# Packed bitmaps from callers (sizes, pixels, conversions, crops, pastes, reductions, the
# working image) and the page steps of layout analysis over arbitrary pages and records.
if(TARGET ocrpage_objects)
  add_fuzz_target(ocrpage_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrpage_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/ocr/core/apitools.cpp
    LIBS ocrpage_objects ocr_recognition ocr_services platform)
endif()
