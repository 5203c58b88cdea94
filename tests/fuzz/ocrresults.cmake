# The engine's result modules over arbitrary dictionary tables, caller lists and records:
# the category merge, candidate filters and restrictions, the result fetch with its copy
# and link rules, the search text, and space insertion over arbitrary line records.
if(TARGET ocrresult_objects)
  # with the text objects, whose export the colour library's box selection reads with
  add_fuzz_target(ocrresults_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrresults_fuzz.cpp
    LIBS ocrresult_objects ocrcore_objects ocrtext_objects ocrlayout_objects ocr_services platform)
endif()
