# The form recognition library's readers of outside data: the settings file, 1-bit images
# for the labelling, page bitmaps for the ruled-line extraction, and the two dictionary files.
if(TARGET formrec_core)
  add_fuzz_target(formrec_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/formrec_fuzz.cpp LIBS formrec_core)
  add_fuzz_target(formrec_dictionaries_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/formrec_dictionaries_fuzz.cpp
                  LIBS formrec_core)
endif()
# Recognition over a form dictionary file, and the conversion of host page records.
if(TARGET formrec_core)
  add_fuzz_target(formrec_recognition_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/formrec_recognition_fuzz.cpp
                  LIBS formrec_core)
endif()
