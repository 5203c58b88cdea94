# Extract-word definition files (both formats) and the keyword file.
if(TARGET ocr_extraction)
  add_fuzz_target(ocrextraction_files_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_files_fuzz.cpp
    LIBS ocr_extraction ocr_services platform)
endif()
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
