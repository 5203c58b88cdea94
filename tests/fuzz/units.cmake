# The unit plug-ins over what reaches them from outside: page images and descriptors from the
# host (depth, size, resolution, orientation, pixels) and the form library's answers (codes,
# judge, tag texts), through the face judge and the form-recognition unit.
if(TARGET O9ipFormRecognition_objs AND TARGET O9ipOpenSource_objs AND TARGET fake_fieldpicker)
  add_fuzz_target(units_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/units_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/units_fuzz_form.cpp
    LIBS O9ipFormRecognition_objs O9ipOpenSource_objs ipunit_common O9ipCommon platform
    DEPENDS O9ipShare O9ipOpenSource fake_fieldpicker)
  target_include_directories(units_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/fixtures/fieldpicker
    ${CMAKE_SOURCE_DIR}/formrec)
endif()
