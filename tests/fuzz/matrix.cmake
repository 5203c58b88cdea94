# Thinning, vectorization and the vector graph (PICTKITBIN).
if(TARGET PICTKITBIN)
  add_fuzz_target(pictkit_matrix_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/matrix_fuzz.cpp LIBS PICTKITBIN)
endif()
