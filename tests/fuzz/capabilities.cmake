# The capability engine's SET containers and value operations.
if(TARGET vq415t_core)
  add_fuzz_target(capability_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/capability_fuzz.cpp LIBS vq415t_core)
endif()
