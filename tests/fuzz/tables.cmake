# The table library's readers of caller data: work images and regions of the image
# information and its planes, KEISEN arrays, label maps of 1-bit images, dot removal.
if(TARGET tables_grid)
  add_fuzz_target(tables_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_fuzz.cpp LIBS tables_grid tables_forms)
endif()

# The first engine's readers: bitmaps reduced to grey, pages stretched, TableMain1 runs.
if(TARGET tables_forms)
  add_fuzz_target(tables_forms_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_forms_fuzz.cpp LIBS tables_forms tables_grid)
endif()

# Character erasure and the ruled-line candidates on pages of any content.
if(TARGET tables_grid)
  add_fuzz_target(tables_candidates_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_candidates_fuzz.cpp LIBS tables_grid tables_forms)
endif()

# The labellers and the label table on caller images and rectangles.
if(TARGET tables_forms)
  add_fuzz_target(tables_labels_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_labels_fuzz.cpp LIBS tables_forms tables_grid)
endif()

# The first engine's page preparation and the pipeline steps over any page.
if(TARGET tables_forms)
  add_fuzz_target(tables_prep_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_prep_fuzz.cpp LIBS tables_forms tables_grid)
endif()

# The colour line-segment extraction over grey regions of any size and content.
if(TARGET tables_forms)
  add_fuzz_target(tables_colortbl_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_colortbl_fuzz.cpp LIBS tables_forms tables_grid)
endif()

# The ruled-line steps of one table candidate over any working image.
if(TARGET tables_forms)
  add_fuzz_target(tables_lines_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_lines_fuzz.cpp LIBS tables_forms tables_grid)
endif()

# The whole ruled-line extraction on drawn pages of any content, region and resolution.
if(TARGET tables_grid)
  add_fuzz_target(tables_keisen_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_keisen_fuzz.cpp LIBS tables_grid tables_forms)
endif()

# The 1-bit form-table pipeline end to end on pages drawn from the input.
if(TARGET tables_forms)
  add_fuzz_target(tables_pipeline_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_pipeline_fuzz.cpp LIBS tables_forms tables_grid)
endif()

# The second engine's entry points: regions, offsets and packed bitmaps of any depth, and
# CellMain on any line arrays.
if(TARGET tables_grid)
  add_fuzz_target(tables_entries_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_entries_fuzz.cpp LIBS tables_grid tables_forms)
endif()

# The colour form-table pipeline on grey and colour pages drawn from the input.
if(TARGET tables_forms)
  add_fuzz_target(tables_colorwb_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/tables_colorwb_fuzz.cpp LIBS tables_forms tables_grid)
endif()
