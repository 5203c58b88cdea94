# The image file readers (PICTKITBIN).
if(TARGET PICTKITBIN)
  add_fuzz_target(pictkit_read_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/read_fuzz.cpp LIBS PICTKITBIN DEPENDS PNGKIT)
endif()
