# Extract-word definition files (both formats) and the keyword file.
if(TARGET ocr_extraction)
  add_fuzz_target(ocrextraction_files_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_files_fuzz.cpp
    LIBS ocr_extraction ocr_services platform)
endif()
# What the extraction library takes from the engine core for the targets that script the page
# reading (the evaluation and verification targets): the engine's region and status helpers,
# the text-image exports, the text-pattern library's stand-in and the engine's stand-in.
set(OCREXTRACTION_FUZZ_ENGINE ${CMAKE_SOURCE_DIR}/ocr/core/apitools.cpp ${CMAKE_SOURCE_DIR}/ocr/core/apitools_results.cpp
  ${CMAKE_SOURCE_DIR}/tests/ocr/extraction/engine_calls_double.cpp
  ${CMAKE_SOURCE_DIR}/ocr/core/ocrapi_textimg.cpp ${CMAKE_SOURCE_DIR}/tests/ocr/color/engine_double.cpp)
# Arbitrary keyword files over a fixed page through the keyword loop: numbers, dates,
# companies and the blocks they append, over the engine's own objects.
if(TARGET ocr_extraction)
  add_fuzz_target(ocrextraction_keywords_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_keywords_fuzz.cpp
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrsegment_objects ocrpage_objects
    ocrextras_objects ocrarticle_objects ocr_cells ocr_extraction ocr_recognition ocr_logical ocr_services platform)
  target_include_directories(ocrextraction_keywords_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/extraction)
endif()
# Categories and position tables of the data labels of arbitrary definition files.
if(TARGET ocr_extraction)
  add_fuzz_target(ocrextraction_categories_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_categories_fuzz.cpp
    LIBS ocr_extraction ocr_services platform)
endif()
