# The recognition steps over arbitrary 1-bit regions: every labeller entry, the neighbour
# tables, box sweeps and merges on the components found, the projection sums of a cut-out,
# the Otsu split and the reading-direction runs.
if(TARGET ocr_recognition)
  add_fuzz_target(ocrrecog_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrrecog_fuzz.cpp
    LIBS ocr_recognition ocr_services platform)
endif()
