# Build steps of the presets, included from app/CMakeLists.txt.
#  - nxpresets: the preset sources on their own, for their tests (the program compiles the same
#    sources with the rest of app/);
#  - nxbundledpresets: the presets shipped with the program, written read-only into the build
#    tree's presets folder, one folder per filter, from the table in bundled/presets-table.cmake.
set(NX_PRESETS_DIR ${CMAKE_CURRENT_LIST_DIR})
find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Xml)

file(GLOB NXPRESETS_SOURCES CONFIGURE_DEPENDS ${NX_PRESETS_DIR}/*.cpp ${NX_PRESETS_DIR}/*.h)
add_library(nxpresets STATIC ${NXPRESETS_SOURCES} ${CMAKE_SOURCE_DIR}/app/shell/nxpaths.cpp
  ${CMAKE_SOURCE_DIR}/app/shell/nxsettings.cpp)
set_target_properties(nxpresets PROPERTIES AUTOMOC ON)
target_include_directories(nxpresets PUBLIC ${NX_PRESETS_DIR} ${CMAKE_SOURCE_DIR}/app/shell
  ${CMAKE_SOURCE_DIR}/channel)
target_link_libraries(nxpresets PUBLIC nxfilterengine Qt5::Widgets Qt5::Xml)

if(NOT NX_DATA_OUTPUT_DIR)
  set(NX_DATA_OUTPUT_DIR ${CMAKE_BINARY_DIR}/share/nuvexvistrel)
endif()
set(NX_BUNDLED_PRESETS_BUILD_DIR ${NX_DATA_OUTPUT_DIR}/presets)
# Written when CMake runs; a change of the table makes it run again.
include(${NX_PRESETS_DIR}/bundled/generate.cmake)
add_custom_target(nxbundledpresets ALL)
install(DIRECTORY ${NX_BUNDLED_PRESETS_BUILD_DIR}/ DESTINATION share/nuvexvistrel/presets
  FILE_PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)

add_subdirectory(${NX_PRESETS_DIR}/tests ${CMAKE_CURRENT_BINARY_DIR}/presets-tests)
