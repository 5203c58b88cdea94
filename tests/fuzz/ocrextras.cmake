# The business-card database file: reading, scoring and ranking.
if(TARGET ocrextras_objects)
  add_fuzz_target(ocrextras_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrextras_fuzz.cpp
    LIBS ocrextras_objects ocr_logical ocr_recognition ocr_services platform)
endif()
