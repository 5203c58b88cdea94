# The form recognition library's readers of outside data: the settings file, 1-bit images
# for the labelling, and page bitmaps for the ruled-line extraction.
if(TARGET formrec_core)
  add_fuzz_target(formrec_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/formrec_fuzz.cpp LIBS formrec_core)
endif()
