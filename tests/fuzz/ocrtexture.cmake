# The texture steps of figure text over caller pages (labelled by the table library beside
# the program), memo fields over caller components, white rectangles over caller obstacles
# and the clustering over caller vectors.
if(TARGET ocrtext_objects AND TARGET O9iptablecore)
  add_fuzz_target(ocrtexture_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrtexture_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/text/text_pages.cpp
    LIBS ocrtext_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocr_recognition ocr_services platform ocr_dict_maker
    DEPENDS O9iptablecore)
  target_include_directories(ocrtexture_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/text ${CMAKE_SOURCE_DIR}/ocr/layout)
endif()
