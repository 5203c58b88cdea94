# Packed bitmaps handed to the colour-document steps: the header check, and on blocks it
# accepts every helper that reads or changes the rows.
if(TARGET ocr_color)
  add_fuzz_target(ocrcolor_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrcolor_fuzz.cpp
    LIBS ocr_color ocr_services platform)
endif()

# Packed bitmaps turned into grey and text images.
if(TARGET ocr_color)
  add_fuzz_target(textimg_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/textimg_fuzz.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects ocr_recognition ocr_color ocr_services platform)
endif()

# Rectangles of a caller's structure measured on its page (colour determination).
if(TARGET ocr_color)
  add_fuzz_target(ocrcolordet_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrcolordet_fuzz.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects ocr_recognition ocr_color ocr_services platform)
  target_include_directories(ocrcolordet_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tables)
endif()

# A caller's grey page searched for slide areas, and border measurements on it.
if(TARGET ocr_color)
  add_fuzz_target(pptarea_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/pptarea_fuzz.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects ocr_recognition ocr_color ocr_services platform)
endif()

# Colour addition over a caller's structure and page, binarized by the engine beside the
# program.
if(TARGET ocr_color AND TARGET O9ipbincore)
  add_fuzz_target(addcolor_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/addcolor_fuzz.cpp
    LIBS ocrsegment_objects ocrpage_objects ocrcore_objects ocrresult_objects ocrlayout_objects ocrtext_objects ocr_recognition ocr_color ocr_services platform DEPENDS O9ipbincore)
endif()
