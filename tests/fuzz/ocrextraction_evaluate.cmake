# Arbitrary form definitions, answer trees and pages through the conversions into keyword
# sets, both evaluation bodies and the evaluation searches with area verification, over pages
# and text images of the generated glyphs read by the engine's own objects.
if(TARGET ocr_extraction AND TARGET ocr_logical AND TARGET ocr_document_builder AND TARGET O9iptablecore)
  add_fuzz_target(ocrextraction_evaluate_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_evaluate_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/text/text_pages.cpp
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrsegment_objects ocrpage_objects
    ocrextras_objects ocrarticle_objects ocr_cells ocr_extraction ocr_recognition ocr_logical ocr_document_builder
    ocr_dict_maker ocr_services platform DEPENDS O9iptablecore)
  target_include_directories(ocrextraction_evaluate_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/extraction
    ${CMAKE_SOURCE_DIR}/tests/ocr/text ${CMAKE_SOURCE_DIR}/tests/support)
endif()
