# The logical steps call the real word extraction; a target whose steps reach it links the
# extraction library with its page support (tests/ocr/extraction, tests/ocr/logical) and,
# without an engine spine of its own, logical_engine_spine.cpp.

# Caller records handed to the form-definition exports: a byte script of teaching, grafting,
# string and node edits over pages of cells and frame lines made from the input.
if(TARGET ocr_logical)
  add_fuzz_target(ocrlogical_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrlogical_fuzz.cpp
    LIBS ocr_logical ocr_services platform)
endif()
# Characters and ruled lines of the list-form entry over the table library's CellMain.
if(TARGET ocr_logical AND TARGET O9iptablecore)
  add_fuzz_target(ocrtabrix_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrtabrix_fuzz.cpp
    LIBS ocr_logical ocr_cells ocr_color ocr_recognition ocr_services O9iptablecore platform
    ocr_extraction_page_support ocr_logical_word_extraction)
endif()
# Version-1 form definitions through the node-definition reader: counts, parents and node
# lists from the input, some naming entries outside the form.
if(TARGET ocr_logical)
  add_fuzz_target(ocrnodedefs_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrnodedefs_fuzz.cpp
    LIBS ocr_logical ocr_services platform)
endif()
# Form texts against page characters: edit alignment, string checks, dotted runs and the
# keyword character edits.
if(TARGET ocr_logical)
  add_fuzz_target(ocrkeywordchecks_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrkeywordchecks_fuzz.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logical_engine_spine.cpp
    LIBS ocr_logical ocr_services platform
    ocr_extraction ocr_extraction_page_support ocr_logical_word_extraction)
endif()
# Segmentation cells, characters and options of form tagging; page blocks and form types
# with keywords of form-type identification.
if(TARGET ocr_logical)
  add_fuzz_target(ocrformtag_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrformtag_fuzz.cpp
    LIBS ocr_logical ocr_extraction ocr_cells ocr_color ocr_recognition ocr_services platform)
endif()
# Form texts and page characters of the first pipeline's set steps: similarity table, string
# checks, stroke lines, separator absorption and asterisk trimming.
if(TARGET ocr_logical)
  add_fuzz_target(ocrsets_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrsets_fuzz.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logical_engine_spine.cpp
    LIBS ocr_logical ocr_services platform
    ocr_extraction ocr_extraction_page_support ocr_logical_word_extraction)
endif()
# Page geometry of the first pipeline's late steps: a ruled grid, tree records and node
# records from the input through the sub-cell map, the data location, the list table, the
# area-data extension and the item interpolation.
if(TARGET ocr_logical AND TARGET ocr_color_support)
  add_fuzz_target(ocrlocation_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrlocation_fuzz.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logical_engine_spine.cpp
    LIBS ocr_logical ocr_color_support ocr_services platform
    ocr_extraction ocr_extraction_page_support ocr_logical_word_extraction)
endif()
# The table searches of the first pipeline over a form tree, set places, cells, ruled lines
# and characters from the input (parents may loop).
if(TARGET ocr_logical)
  add_fuzz_target(ocrtablesearch_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrtablesearch_fuzz.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logical_engine_spine.cpp
    LIBS ocr_logical ocr_services platform
    ocr_extraction ocr_extraction_page_support ocr_logical_word_extraction)
endif()
# Keyword areas of the second pipeline: ruled table areas (nested ones too), a form and
# keywords naming any layout area, located in the cell matrices and grouped by table.
if(TARGET ocr_logical AND TARGET ocr_logical_support)
  add_fuzz_target(ocrkeywordareas_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrkeywordareas_fuzz.cpp
    ${CMAKE_CURRENT_LIST_DIR}/logical_engine_spine.cpp
    LIBS ocr_logical_support ocr_logical ocr_color_support ocr_services platform
    ocr_extraction ocr_extraction_page_support ocr_logical_word_extraction)
endif()
