# Arbitrary extract-word definition files through the keyword-extraction body over a fixed
# recognised page: item and data searches, the blocks they write, the release. The page is
# given recognised; the engine's own objects stand behind it.
if(TARGET ocr_extraction AND TARGET ocr_document_builder)
  add_fuzz_target(ocrextraction_words_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_words_fuzz.cpp
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrsegment_objects ocrpage_objects
    ocrextras_objects ocrarticle_objects ocr_cells ocr_extraction ocr_recognition ocr_logical ocr_document_builder
    ocr_services platform)
  target_include_directories(ocrextraction_words_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/extraction)
endif()
