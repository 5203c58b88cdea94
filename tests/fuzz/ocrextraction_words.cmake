# Arbitrary extract-word definition files through the keyword-extraction body over a fixed
# recognised page: item and data searches, the blocks they write, the release. The page is
# given recognised, so the layout-structure recognition is a stop that is never reached.
if(TARGET ocr_extraction AND TARGET ocr_document_builder)
  add_fuzz_target(ocrextraction_words_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_words_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/extraction/engine_calls_double.cpp ${CMAKE_SOURCE_DIR}/ocr/core/apitools.cpp
    ${CMAKE_SOURCE_DIR}/ocr/core/apitools_results.cpp
    ${CMAKE_SOURCE_DIR}/ocr/core/ocrapi_textimg.cpp ${CMAKE_SOURCE_DIR}/tests/ocr/color/engine_double.cpp
    ${CMAKE_SOURCE_DIR}/ocr/core/profiler.cpp ${CMAKE_SOURCE_DIR}/tests/ocr/extraction/layout_structure_unreached.cpp
    LIBS ocr_extraction ocr_logical ocr_document_builder ocr_services platform)
  target_include_directories(ocrextraction_words_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/extraction)
endif()
