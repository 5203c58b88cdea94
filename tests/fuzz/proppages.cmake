# The scanner property pages: the Device Info list and dump from any scanner answer, and
# the shell's item-name block; the Device Set counters, the offset encodings, the link
# file's address and the log path.
if(TARGET proppages)
  add_fuzz_target(proppages_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/proppages_fuzz.cpp LIBS proppages)
  add_fuzz_target(proppages_settings_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/proppages_settings_fuzz.cpp LIBS proppages)
endif()
