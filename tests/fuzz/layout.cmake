# Text-line extraction over arbitrary boxes and separators, and the builders of its input
# objects from area lists, nest boxes and drawn-character records.
if(TARGET ocrlayout_objects)
  add_fuzz_target(layout_textlines_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_textlines_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/layout/layout_doubles.cpp
    LIBS ocrlayout_objects)
  target_include_directories(layout_textlines_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/layout)
endif()
