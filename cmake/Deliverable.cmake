# A deliverable shared library exports exactly the names listed in its version script
# (a file <target>.map beside its CMakeLists.txt); everything else stays hidden.
function(deliverable_exports target mapfile)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${mapfile})
  target_link_options(${target} PRIVATE "LINKER:--version-script=${mapfile}" "LINKER:--no-undefined")
endfunction()
