# The user guides, English and Japanese, copied into the program's data folder where the
# "Users Guide..." action opens them.
set(NX_GUIDE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/docs/UsersGuide.html ${CMAKE_CURRENT_LIST_DIR}/docs/UsersGuide_jp.html)
set(NX_GUIDE_OUTPUTS)
foreach(guide ${NX_GUIDE_SOURCES})
  get_filename_component(name ${guide} NAME)
  add_custom_command(OUTPUT ${NX_DATA_OUTPUT_DIR}/Docs/${name}
    COMMAND ${CMAKE_COMMAND} -E copy ${guide} ${NX_DATA_OUTPUT_DIR}/Docs/${name}
    DEPENDS ${guide} COMMENT "Copying the user guide ${name}" VERBATIM)
  list(APPEND NX_GUIDE_OUTPUTS ${NX_DATA_OUTPUT_DIR}/Docs/${name})
endforeach()
add_custom_target(nxuserguide ALL DEPENDS ${NX_GUIDE_OUTPUTS})
add_dependencies(nuvexvistrel nxuserguide)
install(FILES ${NX_GUIDE_SOURCES} DESTINATION share/nuvexvistrel/Docs)
