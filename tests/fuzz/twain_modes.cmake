# The log texts of the TWAIN mode data sources over application records and containers.
if(TARGET twain_modes_common)
  add_fuzz_target(twain_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/twain_text_fuzz.cpp LIBS twain_modes_common)
endif()

# The demo-mode player over arbitrary recordings.
if(TARGET qmtvipprofile_core)
  add_fuzz_target(demo_recording_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/demo_recording_fuzz.cpp LIBS qmtvipprofile_core)
endif()

# Capability triplets of the disk-import mode over arbitrary containers.
if(TARGET qzmanagerctl_core)
  add_fuzz_target(disk_import_caps_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_import_caps_fuzz.cpp LIBS qzmanagerctl_core)
endif()
