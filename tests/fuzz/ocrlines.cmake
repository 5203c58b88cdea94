# The line steps of recognition over arbitrary 1-bit regions: rule-like split, link pruning,
# writing direction, line records and their list operations, slant regrouping, underline
# removal (which changes the image) and the box crop.
if(TARGET ocr_recognition AND TARGET ocrcore_objects)
  add_fuzz_target(ocrlines_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrlines_fuzz.cpp
    LIBS ocr_recognition ocrcore_objects ocr_services platform)
endif()
