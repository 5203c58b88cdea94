# Small-string merging over arbitrary line layouts with readings taken from the input, and
# the orientation score of arbitrary character records.
if(TARGET ocr_recognition AND TARGET ocrcore_objects)
  add_fuzz_target(ocrsmallstrings_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrsmallstrings_fuzz.cpp
    LIBS ocr_recognition ocrcore_objects ocr_services platform)
endif()
