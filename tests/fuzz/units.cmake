# The unit plug-ins over what reaches them from outside: page images and descriptors from the
# host (depth, size, resolution, orientation, pixels or drawn rules), through the face judge
# and through the form-recognition unit with the real form recognition library beside it.
if(TARGET O9ipFormRecognition_objs AND TARGET O9ipOpenSource_objs AND TARGET FieldPicker)
  add_fuzz_target(units_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/units_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/units_fuzz_form.cpp
    LIBS O9ipFormRecognition_objs O9ipOpenSource_objs ipunit_common O9ipCommon platform
    DEPENDS O9ipShare O9ipOpenSource FieldPicker)
endif()
