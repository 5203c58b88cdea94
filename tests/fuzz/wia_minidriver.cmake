# The WIA minidriver on the emulated scanner: its escape requests, and its page reads against
# any answer of the scanner.
if(TARGET wia_minidriver)
  add_fuzz_target(wia_escape_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wia_escape_fuzz.cpp
    LIBS wia_minidriver vq5100QZWx_selection emulated_scanner)
  add_fuzz_target(wia_scan_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wia_scan_fuzz.cpp
    LIBS wia_minidriver vq5100QZWx_selection emulated_scanner)
endif()
