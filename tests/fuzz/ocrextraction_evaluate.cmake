# Arbitrary form definitions, answer trees and pages through the conversions into keyword
# sets, both evaluation bodies and the evaluation searches with area verification.
if(TARGET ocr_extraction AND TARGET ocr_logical AND TARGET ocr_document_builder)
  add_fuzz_target(ocrextraction_evaluate_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_evaluate_fuzz.cpp
    ${OCREXTRACTION_FUZZ_ENGINE} LIBS ocr_extraction ocr_logical ocr_document_builder ocr_services platform)
  target_include_directories(ocrextraction_evaluate_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/extraction
    ${CMAKE_SOURCE_DIR}/tests/ocr/color)
endif()
