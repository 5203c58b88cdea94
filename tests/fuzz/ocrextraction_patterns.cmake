# The text-pattern properties file and the line erasure over arbitrary rows and rectangles.
if(TARGET ocr_extraction)
  add_fuzz_target(ocrextraction_patterns_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextraction_patterns_fuzz.cpp
    LIBS ocr_extraction ocr_services platform)
endif()
