# The scan-manager job link's command decoding.
if(TARGET qzmgrjsoncom_core)
  add_fuzz_target(jobfile_command_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/jobfile_command_fuzz.cpp
    LIBS qzmgrjsoncom_core DEPENDS shell32)
endif()
