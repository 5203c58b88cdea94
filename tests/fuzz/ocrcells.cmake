# Table results of the table library as the bridge reads them: every record count, index and
# box of a result, through both groupings, the region tables with their filter, the table
# export's list and the second-generation tags and numbers over a page of the input's bits.
if(TARGET ocr_cells)
  add_fuzz_target(ocrcells_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrcells_fuzz.cpp
    LIBS ocr_cells ocr_recognition ocr_services platform)
endif()
# The second engine's result and cell grid as the colour-document steps read them.
if(TARGET ocr_cells AND TARGET ocr_color)
  add_fuzz_target(ocrgrid_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrgrid_fuzz.cpp
    LIBS ocr_cells ocr_color ocr_recognition ocr_services platform)
endif()
# Table areas of a document through the cell matrices, the cell fill and the step distances.
if(TARGET ocr_cells AND TARGET ocr_logical AND TARGET ocr_color_support)
  add_fuzz_target(ocrmatrix_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrmatrix_fuzz.cpp
    LIBS ocr_cells ocr_logical ocr_color_support ocr_color ocr_recognition ocr_services platform)
endif()
