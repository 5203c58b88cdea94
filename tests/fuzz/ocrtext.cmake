# Text recognition over caller bitmaps (packed bitmaps of any header, palette and rows, read
# with the engine's own line reading and the generated dictionary set) and the Bayes
# dictionary reader over arbitrary files.
if(TARGET ocrtext_objects)
  add_fuzz_target(ocrtext_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrtext_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/text/text_pages.cpp
    DEPENDS ocr_test_dictionaries
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocr_recognition ocr_services platform ocr_dict_maker test_support)
  target_compile_definitions(ocrtext_fuzz PRIVATE
    OCR_TEST_DICTIONARIES="$<PATH:RELATIVE_PATH,${CMAKE_BINARY_DIR}/bin/ocr_test_dictionaries,${CMAKE_BINARY_DIR}/bin>")
  target_include_directories(ocrtext_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/text)
endif()
