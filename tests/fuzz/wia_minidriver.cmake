# The WIA minidriver on the emulated scanner: its escape requests, and its page reads against
# any answer of the scanner.
if(TARGET wia_minidriver)
  add_fuzz_target(wia_escape_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wia_escape_fuzz.cpp
    LIBS wia_minidriver vq5100QZWx_selection emulated_scanner)
  add_fuzz_target(wia_scan_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wia_scan_fuzz.cpp
    LIBS wia_minidriver vq5100QZWx_selection emulated_scanner)
endif()
# The property values an application writes and the transfer geometry made of them.
if(TARGET wia_minidriver)
  add_fuzz_target(wia_properties_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wia_properties_fuzz.cpp
    LIBS wia_minidriver vq5100QZWx_selection)
endif()
# The status poll against any hardware status; the single-model driver's page reads.
if(TARGET wia_minidriver)
  add_fuzz_target(wia_status_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wia_status_fuzz.cpp
    LIBS wia_minidriver vq5100QZWx_selection emulated_scanner)
  add_fuzz_target(wia_single_model_scan_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/wia_single_model_scan_fuzz.cpp
    LIBS wia_minidriver vq2650_selection emulated_scanner)
endif()
