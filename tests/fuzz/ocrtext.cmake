# Text recognition over caller bitmaps (packed bitmaps of any header, palette and rows, read
# with the engine's own line reading and the generated dictionary set), the Bayes dictionary
# reader over arbitrary files, and tables and figures over caller pages (the table library
# beside the program).
if(TARGET ocrtext_objects AND TARGET O9iptablecore)
  add_fuzz_target(ocrtext_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrtext_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/text/text_pages.cpp
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocr_recognition ocr_services platform ocr_dict_maker
    DEPENDS O9iptablecore)
  target_include_directories(ocrtext_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/text)
endif()
