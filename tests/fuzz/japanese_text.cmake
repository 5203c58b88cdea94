# Japanese prose from roff sources (the manual pages the reading benchmark draws its pages
# from): the input taken as a roff source, its sentences picked and cut into lines.
if(TARGET ocr_font_render)
  add_fuzz_target(japanese_text_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/japanese_text_fuzz.cpp LIBS ocr_font_render)
endif()
