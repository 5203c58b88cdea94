# The binarization exports: header, rectangle and parameters from the input.
if(TARGET O9ipbincore)
  add_fuzz_target(bincore_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/bincore_fuzz.cpp LIBS O9ipbincore)
endif()
