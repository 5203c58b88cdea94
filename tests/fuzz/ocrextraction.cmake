# Extract-word definition files (both formats) and the keyword file.
if(TARGET ocr_extraction)
  add_fuzz_target(ocrextraction_files_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_files_fuzz.cpp
    LIBS ocr_extraction ocr_services platform)
endif()
# Arbitrary keyword files over a fixed page through the keyword loop: numbers, dates,
# companies and the blocks they append.
if(TARGET ocr_extraction)
  add_fuzz_target(ocrextraction_keywords_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_keywords_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/extraction/keyword_standins.cpp ${CMAKE_SOURCE_DIR}/ocr/core/apitools.cpp
    LIBS ocr_extraction ocr_services platform)
endif()
