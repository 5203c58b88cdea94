# Arbitrary pages, regions, options and code lists through the keyword character reading and
# the data-area re-reading over the engine's own objects and the generated dictionary set.
if(TARGET ocr_extraction AND TARGET ocrtext_objects)
  add_fuzz_target(ocrkeywordreading_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrkeywordreading_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/text/text_pages.cpp
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocr_extraction ocr_recognition
    ocr_services platform ocr_dict_maker)
  target_include_directories(ocrkeywordreading_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/text
    ${CMAKE_SOURCE_DIR}/tests/ocr/extraction)
endif()
