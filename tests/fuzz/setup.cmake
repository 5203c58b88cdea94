# The setup utilities' readers of outside data: file version information of module files
# (platform), the station's model-id file, and the install-version check's version texts.
if(TARGET platform)
  add_fuzz_target(version_info_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/version_info_fuzz.cpp LIBS platform)
endif()
if(TARGET wqtwmkox_core AND TARGET NetToolProbeS)
  add_fuzz_target(setup_texts_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/setup_texts_fuzz.cpp
                  LIBS wqtwmkox_core NetToolProbeS platform)
endif()
