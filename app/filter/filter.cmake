# Build steps of the filter engine, included from app/CMakeLists.txt.
#  - nxfilterengine: the filter engine on its own, for its tests (the program compiles the
#    same sources with the rest of app/);
#  - nxscramble and nxfilterscripts: the readable filter scripts of app/filters are stored
#    scrambled in the build tree's filters folder, where the program looks for them.
set(NX_FILTER_DIR ${CMAKE_CURRENT_LIST_DIR})
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Script)

file(GLOB NXFILTER_SOURCES CONFIGURE_DEPENDS ${NX_FILTER_DIR}/*.cpp ${NX_FILTER_DIR}/*.h)
add_library(nxfilterengine STATIC ${NXFILTER_SOURCES})
set_target_properties(nxfilterengine PROPERTIES AUTOMOC ON)
target_include_directories(nxfilterengine PUBLIC
  ${NX_FILTER_DIR} ${CMAKE_SOURCE_DIR}/engine/include ${CMAKE_SOURCE_DIR}/plugin/include)
target_link_libraries(nxfilterengine PUBLIC Qt5::Core Qt5::Gui Qt5::Widgets Qt5::Script)

add_executable(nxscramble ${NX_FILTER_DIR}/tools/nxscramble.cpp)

if(NOT NX_DATA_OUTPUT_DIR)
  set(NX_DATA_OUTPUT_DIR ${CMAKE_BINARY_DIR}/share/nuvexvistrel)
endif()
set(NX_FILTERS_BUILD_DIR ${NX_DATA_OUTPUT_DIR}/filters)
set(NX_FILTERS_SOURCE_DIR ${CMAKE_SOURCE_DIR}/app/filters)
# The helpers the scripts share live in common/: never filters themselves (the program takes
# every script of its filters folder for one), they are written into each script that names
# them in its first line (see nxscramble).
set(NX_FILTERS_COMMON_DIR ${NX_FILTERS_SOURCE_DIR}/common)
file(GLOB NX_FILTER_HELPERS CONFIGURE_DEPENDS ${NX_FILTERS_COMMON_DIR}/*.js)
file(GLOB_RECURSE NX_FILTER_SCRIPTS CONFIGURE_DEPENDS RELATIVE ${NX_FILTERS_SOURCE_DIR}
  ${NX_FILTERS_SOURCE_DIR}/*.js)
list(FILTER NX_FILTER_SCRIPTS EXCLUDE REGEX "^common/")
set(NX_SCRAMBLED_SCRIPTS)
foreach(script ${NX_FILTER_SCRIPTS})
  set(out ${NX_FILTERS_BUILD_DIR}/${script})
  get_filename_component(outdir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND nxscramble --common ${NX_FILTERS_COMMON_DIR} ${NX_FILTERS_SOURCE_DIR}/${script} ${out}
    DEPENDS nxscramble ${NX_FILTERS_SOURCE_DIR}/${script} ${NX_FILTER_HELPERS}
    COMMENT "Scrambling filter script ${script}")
  list(APPEND NX_SCRAMBLED_SCRIPTS ${out})
endforeach()
add_custom_target(nxfilterscripts ALL DEPENDS ${NX_SCRAMBLED_SCRIPTS})
install(DIRECTORY ${NX_FILTERS_BUILD_DIR}/ DESTINATION share/nuvexvistrel/filters)

add_subdirectory(${NX_FILTER_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/filter-tests)

# Draws the panel's icons; not part of the build's outputs (the PNGs are committed).
add_executable(nxpanelicons EXCLUDE_FROM_ALL ${NX_FILTER_DIR}/tools/nxpanelicons.cpp)
target_link_libraries(nxpanelicons PRIVATE Qt5::Gui)
