# Small-string merging over arbitrary line layouts with drawn shapes read by the engine's own
# character export, and the orientation score of arbitrary character records.
if(TARGET ocr_recognition AND TARGET ocrtext_objects)
  add_fuzz_target(ocrsmallstrings_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrsmallstrings_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/text/text_pages.cpp
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocr_recognition ocr_dict_maker
    ocr_services platform)
  target_include_directories(ocrsmallstrings_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/text)
endif()
