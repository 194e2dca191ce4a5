# The user guide, copied into the program's data folder as the "Users Guide..." action opens it.
set(NX_GUIDE_SOURCE ${CMAKE_CURRENT_LIST_DIR}/docs/UsersGuide.html)
set(NX_GUIDE_OUTPUT ${NX_DATA_OUTPUT_DIR}/Docs/UsersGuide.html)
add_custom_command(OUTPUT ${NX_GUIDE_OUTPUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${NX_GUIDE_SOURCE} ${NX_GUIDE_OUTPUT}
  DEPENDS ${NX_GUIDE_SOURCE} COMMENT "Copying the user guide" VERBATIM)
add_custom_target(nxuserguide ALL DEPENDS ${NX_GUIDE_OUTPUT})
add_dependencies(nuvexvistrel nxuserguide)
install(FILES ${NX_GUIDE_SOURCE} DESTINATION share/nuvexvistrel/Docs)
