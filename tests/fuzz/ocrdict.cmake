# The recognition dictionaries: one file of the generated set replaced by the input (its
# first byte picks which: the eight loader files or the MQDF file), loaded, and when it
# loads, every generated glyph classified against it.
if(TARGET ocr_dict_maker)
  add_fuzz_target(ocrdict_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrdict_fuzz.cpp
    LIBS ocr_dict_maker ocr_recognition ocr_services platform)
endif()

# Bigram model files: the input loaded as a model (first byte: Shift-JIS or stored codes),
# and when it loads, lookups, the two-way scoring and the re-ranking run over it.
if(TARGET ocr_dict_maker)
  add_fuzz_target(ocrbigram_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/ocrbigram_fuzz.cpp
    LIBS ocr_dict_maker ocr_recognition ocr_services platform)
endif()
