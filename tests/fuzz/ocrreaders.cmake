# The line readers over outside answers (alphanumeric and half-width records, the lexicon's
# count, the cutter's characters and bitmaps, read by the character export on the made-up
# dictionaries) and over arbitrary regions and line boxes.
if(TARGET ocr_recognition AND TARGET ocrcore_objects AND TARGET ocrlayout_objects)
  add_fuzz_target(ocrreaders_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrreaders_fuzz.cpp
    LIBS ocr_recognition ocrcore_objects ocrtext_objects ocrresult_objects ocrlayout_objects ocr_dict_maker
    ocr_services platform DEPENDS stub_langcore)
  target_include_directories(ocrreaders_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures/ocr)
  target_compile_definitions(ocrreaders_fuzz PRIVATE STUB_LANGCORE_FILE="$<TARGET_FILE:stub_langcore>")
endif()
