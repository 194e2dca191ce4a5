# Tests of the main window and its views, run offscreen. The window's sources are part of
# nxapp_obj; the tests link it with the shell objects.
set(NX_WINDOW_DIR ${CMAKE_CURRENT_LIST_DIR})
find_package(Qt5 REQUIRED COMPONENTS Test)
file(GLOB NX_WINDOW_TEST_SOURCES CONFIGURE_DEPENDS ${NX_WINDOW_DIR}/tests/test_*.cpp ${NX_WINDOW_DIR}/tests/*.h)
list(APPEND NX_WINDOW_TEST_SOURCES ${NX_WINDOW_DIR}/tests/windowtestmain.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/tests/apptesthelpers.cpp)

# The display profile is checked with the colour engine's own library before it is used.
target_link_libraries(nxapp_obj PUBLIC PkgConfig::LCMS2)

# The program with a test aid that presses OK or Cancel once the window is ready.
add_executable(nuvexvistrel_autoclick ${NX_MAIN_SOURCE} ${NX_WINDOW_DIR}/tests/autoclick.cpp)
target_link_libraries(nuvexvistrel_autoclick PRIVATE nxapp_obj Qt5::Test)
nx_program(nuvexvistrel_autoclick)
add_executable(window_tests ${NX_WINDOW_TEST_SOURCES})
target_link_libraries(window_tests PRIVATE nxshell_obj nxapp_obj nxapp_resources nxapp_includes Qt5::Test
  GTest::gtest ${CMAKE_DL_LIBS})
target_include_directories(window_tests PRIVATE ${NX_WINDOW_DIR} ${NX_WINDOW_DIR}/tests
  ${CMAKE_CURRENT_SOURCE_DIR}/tests)
set_target_properties(window_tests PROPERTIES BUILD_RPATH "\$ORIGIN/../lib" AUTOMOC ON)
target_compile_definitions(window_tests PRIVATE
  NX_HOST_EXE="$<TARGET_FILE:nxhost>"
  NX_FILTER_SHEET="$<TARGET_FILE:nxfiltersheet>"
  NX_PROGRAM="$<TARGET_FILE:nuvexvistrel>"
  NX_AUTOCLICK_PROGRAM="$<TARGET_FILE:nuvexvistrel_autoclick>"
  NX_WINDOW_TEST_FILTERS="${CMAKE_BINARY_DIR}/share/nuvexvistrel/window-test-filters"
  NX_REAL_FILTERS="${CMAKE_BINARY_DIR}/share/nuvexvistrel/filters"
  NX_FILTER_SOURCES="${CMAKE_SOURCE_DIR}/app/filters"
  NX_PLUGINS_BUILD_DIR="${CMAKE_BINARY_DIR}/plugins")
add_dependencies(window_tests nxhost nxfiltersheet nuvexvistrel nuvexvistrel_autoclick nxImageIO nxVistrelPlugin nxfilterscripts window_test_filters
  nxuserguide)
gtest_discover_tests(window_tests PROPERTIES LABELS "window" ENVIRONMENT "QT_QPA_PLATFORM=offscreen;OMP_WAIT_POLICY=passive"
  DISCOVERY_TIMEOUT 60)

# Filters of the window tests, scrambled as the program expects them.
set(_wt_out ${CMAKE_BINARY_DIR}/share/nuvexvistrel/window-test-filters)
file(GLOB _wt_scripts CONFIGURE_DEPENDS ${NX_WINDOW_DIR}/tests/filters/*.js)
set(_wt_all)
foreach(script ${_wt_scripts})
  get_filename_component(name ${script} NAME)
  add_custom_command(OUTPUT ${_wt_out}/${name}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_wt_out}
    COMMAND nxscramble ${script} ${_wt_out}/${name}
    DEPENDS nxscramble ${script})
  list(APPEND _wt_all ${_wt_out}/${name})
endforeach()
add_custom_target(window_test_filters DEPENDS ${_wt_all})

# Tests that need a real X11 display; their entry starts a private Xvfb.
file(GLOB NX_X11_TEST_SOURCES CONFIGURE_DEPENDS ${NX_WINDOW_DIR}/tests/x11/*.cpp)
add_executable(x11_tests ${NX_X11_TEST_SOURCES})
target_link_libraries(x11_tests PRIVATE nxshell_obj nxapp_obj nxapp_resources nxapp_includes Qt5::Test GTest::gtest
  ${CMAKE_DL_LIBS})
target_include_directories(x11_tests PRIVATE ${NX_WINDOW_DIR} ${NX_WINDOW_DIR}/tests)
set_target_properties(x11_tests PROPERTIES BUILD_RPATH "\$ORIGIN/../lib" AUTOMOC ON)
gtest_discover_tests(x11_tests PROPERTIES LABELS "window" DISCOVERY_TIMEOUT 60)
