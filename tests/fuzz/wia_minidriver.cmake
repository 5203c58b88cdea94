# The WIA minidriver's escape requests on the emulated scanner.
if(TARGET wia_minidriver)
  add_fuzz_target(wia_escape_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wia_escape_fuzz.cpp
    LIBS wia_minidriver vq5100QZWx_selection emulated_scanner)
endif()
