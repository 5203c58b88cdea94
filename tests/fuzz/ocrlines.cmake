# The line steps of recognition over arbitrary 1-bit regions: rule-like split, link pruning,
# writing direction, line records and their list operations, slant regrouping, underline
# removal (which changes the image) and the box crop.
if(TARGET ocr_recognition AND TARGET ocrcore_objects)
  # with the text objects, whose export the colour library's box selection reads with
  add_fuzz_target(ocrlines_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrlines_fuzz.cpp
    LIBS ocr_recognition ocrcore_objects ocrtext_objects ocrresult_objects ocrlayout_objects ocr_services platform)
endif()
