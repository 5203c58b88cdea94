# Arbitrary form definitions, data areas and pages through both data-area verification bodies,
# over the scripted page of the verification tests.
if(TARGET ocr_extraction AND TARGET ocr_document_builder AND TARGET ocr_fake_recogniser)
  add_fuzz_target(ocrextraction_verify_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_verify_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/extraction/vda_page_double.cpp
    ${OCREXTRACTION_FUZZ_ENGINE} LIBS ocr_extraction ocr_document_builder ocr_fake_recogniser ocr_services platform)
  target_include_directories(ocrextraction_verify_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/extraction
    ${CMAKE_SOURCE_DIR}/tests/ocr/color)
endif()
