# The OCR engine core's readers of caller and library data: argument records, parameter
# strings and the handwriting recogniser's answer record.
if(TARGET ocrcore_objects)
  add_fuzz_target(ocrcore_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrcore_fuzz.cpp
    LIBS ocrcore_objects ocr_services platform)
endif()
