# The image modules' readers: the filter settings file, pictures handed to the labellers and
# filters, and JPEG data through the host stand-in's entry points.
if(TARGET modules_common)
  add_fuzz_target(modules_common_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/modules_common_fuzz.cpp LIBS modules_common)
endif()
if(TARGET O9ipShare)
  add_fuzz_target(o9ipshare_jpeg_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/o9ipshare_jpeg_fuzz.cpp LIBS O9ipShare)
endif()
if(TARGET V7kCrpprTQ_objs)
  add_fuzz_target(cropping_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cropping_fuzz.cpp LIBS V7kCrpprTQ_objs)
endif()
if(TARGET shadeclean_core AND TARGET markerwipe_core)
  add_fuzz_target(image_filters_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_filters_fuzz.cpp
    LIBS shadeclean_core markerwipe_core)
endif()
if(TARGET V7kCrpprTQ_objs AND TARGET O9ipShare)
  add_fuzz_target(cropping_engine_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/cropping_engine_fuzz.cpp
    LIBS V7kCrpprTQ_objs O9ipShare)
endif()
if(TARGET sealclean_core AND TARGET tintclean_core)
  add_fuzz_target(stamp_pattern_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/stamp_pattern_fuzz.cpp
    LIBS sealclean_core tintclean_core)
endif()
