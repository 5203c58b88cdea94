# Text recognition over caller bitmaps (packed bitmaps of any header, palette and rows, read
# with the engine's own line reading and the generated dictionary set) and the Bayes
# dictionary reader over arbitrary files.
if(TARGET ocrtext_objects)
  add_fuzz_target(ocrtext_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrtext_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/text/text_pages.cpp
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocr_recognition ocr_services platform ocr_dict_maker)
  target_include_directories(ocrtext_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/text)
endif()
