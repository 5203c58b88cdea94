# The scanner property pages: the Device Info list and dump from any scanner answer, and
# the shell's item-name block.
if(TARGET proppages)
  add_fuzz_target(proppages_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/proppages_fuzz.cpp LIBS proppages)
endif()
