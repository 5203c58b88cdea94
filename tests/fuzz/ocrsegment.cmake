# The segmentation exports over arbitrary caller pages, regions, hint rectangles and
# character records, on the engine's own segmentation steps with the table library bound by name.
if(TARGET ocrsegment_objects)
  add_fuzz_target(ocrsegment_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrsegment_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/segment/segment_doubles.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects ocr_recognition ocr_services platform)
  target_include_directories(ocrsegment_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/segment)
endif()
if(TARGET ocrsegment_objects)
  add_fuzz_target(ocrsegcolor_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrsegcolor_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/segment/segment_doubles.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects ocr_recognition ocr_services platform)
  target_include_directories(ocrsegcolor_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/segment ${CMAKE_SOURCE_DIR}/ocr/core)
endif()
# The text-block tree over arbitrary boxes and pixels, read with the made-up dictionary set.
if(TARGET ocrsegment_objects)
  add_fuzz_target(ocrtree_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrtree_fuzz.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects
    ocr_recognition ocr_dict_maker ocr_services platform)
  target_include_directories(ocrtree_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/segment ${CMAKE_SOURCE_DIR}/ocr/core)
endif()
if(TARGET ocrsegment_objects)
  add_fuzz_target(layoutanalysis_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/layoutanalysis_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/segment/segment_doubles.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects ocr_recognition ocr_services platform)
  target_include_directories(layoutanalysis_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/segment ${CMAKE_SOURCE_DIR}/ocr/core)
endif()
# The orientation decision over arbitrary pages, and the grey recogniser's crop of caller bitmaps.
if(TARGET ocrsegment_objects)
  add_fuzz_target(docdirection_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/docdirection_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/segment/segment_doubles.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects
    ocr_recognition ocr_dict_maker ocr_services platform
    DEPENDS O9ipbincore O9iptablecore)
  target_include_directories(docdirection_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/segment ${CMAKE_SOURCE_DIR}/ocr/core)
endif()
# The layout-structure recognition and the colour segmentation with recognition over
# arbitrary page and option records, with the colour segmentation's block reading doubled.
if(TARGET ocrsegment_objects)
  add_fuzz_target(layoutstructure_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/layoutstructure_fuzz.cpp
    ${CMAKE_SOURCE_DIR}/tests/ocr/colordoc/colordoc_doubles.cpp ${CMAKE_SOURCE_DIR}/tests/ocr/color_support/doc_trees.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects ocr_recognition ocr_color
    ocr_services platform test_support)
  target_include_directories(layoutstructure_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/ocr/colordoc
    ${CMAKE_SOURCE_DIR}/tests/ocr/color_support ${CMAKE_SOURCE_DIR}/ocr/core)
  target_compile_definitions(layoutstructure_fuzz PRIVATE
    BINCORE_FILE="$<PATH:RELATIVE_PATH,$<TARGET_FILE:O9ipbincore>,${CMAKE_BINARY_DIR}/bin>")
  add_dependencies(layoutstructure_fuzz O9ipbincore O9iptablecore)
endif()
# The per-area steps of colour documents on a caller's page, region and hint rectangles, on
# the engine's own layout steps.
if(TARGET ocrsegment_objects)
  add_fuzz_target(ocrareas_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrareas_fuzz.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects
    ocr_recognition ocr_color ocr_services platform)
  target_include_directories(ocrareas_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tables ${CMAKE_SOURCE_DIR}/ocr/cells)
endif()
# The table library the segmentation binds by name, beside the programs, and the binarization
# engine of the colour pages.
foreach(t ocrsegment_fuzz ocrsegcolor_fuzz layoutanalysis_fuzz docdirection_fuzz)
  if(TARGET ${t} AND TARGET O9iptablecore)
    add_dependencies(${t} O9iptablecore)
  endif()
endforeach()
foreach(t ocrsegcolor_fuzz layoutanalysis_fuzz)
  if(TARGET ${t} AND TARGET O9ipbincore)
    add_dependencies(${t} O9ipbincore)
  endif()
endforeach()
