# The log texts of the TWAIN mode data sources over application records and containers.
if(TARGET twain_modes_common)
  add_fuzz_target(twain_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/twain_text_fuzz.cpp LIBS twain_modes_common)
endif()
