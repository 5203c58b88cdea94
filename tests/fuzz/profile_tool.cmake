# The profile tool's connection over arbitrary answers of the data-source manager and the
# driver (identities, status words, events).
if(TARGET qmtvipprofile_tool)
  add_fuzz_target(profile_tool_fuzz SOURCES ${CMAKE_CURRENT_LIST_DIR}/profile_tool_fuzz.cpp
                  $<TARGET_OBJECTS:qmtvipprofile_tool> LIBS platform)
  target_include_directories(profile_tool_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/twain_modes/profile_tool)
  set_target_properties(profile_tool_fuzz PROPERTIES ENABLE_EXPORTS ON)
endif()
