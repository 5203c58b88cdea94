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

# The disk-import loaders over arbitrary image files, and the list and companion readers.
if(TARGET qzmanagerctl_core AND TARGET O9ipShare)
  add_fuzz_target(disk_import_loaders_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_import_files_fuzz.cpp
    LIBS qzmanagerctl_core DEPENDS O9ipShare)
  target_compile_definitions(disk_import_loaders_fuzz PRIVATE DISK_IMPORT_LOADERS)
  add_fuzz_target(disk_import_list_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_import_files_fuzz.cpp
    LIBS qzmanagerctl_core)
  target_compile_definitions(disk_import_list_fuzz PRIVATE DISK_IMPORT_LIST)
endif()

# The converter pipe's lines and the task template of the disk-import mode.
if(TARGET qzmanagerctl_core)
  add_fuzz_target(disk_import_pipe_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_import_pdf_task_fuzz.cpp
    LIBS qzmanagerctl_core)
  target_compile_definitions(disk_import_pipe_fuzz PRIVATE DISK_IMPORT_PIPE)
  add_fuzz_target(disk_import_task_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/disk_import_pdf_task_fuzz.cpp
    LIBS qzmanagerctl_core)
  target_compile_definitions(disk_import_task_fuzz PRIVATE DISK_IMPORT_TASK)
endif()
