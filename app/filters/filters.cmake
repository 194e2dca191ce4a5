# The filter harness (runs shipped filters through the module on a photograph, without a
# window) and the contact-sheet tool built on it; included from app/CMakeLists.txt.
find_package(OpenCV REQUIRED COMPONENTS core imgproc imgcodecs)
set(NX_HARNESS_DIR ${CMAKE_CURRENT_LIST_DIR}/tools)

add_library(nxfilterharness STATIC ${NX_HARNESS_DIR}/NXFilterHarness.cpp ${NX_HARNESS_DIR}/NXFilterHarness.h)
target_include_directories(nxfilterharness PUBLIC ${NX_HARNESS_DIR})
target_link_libraries(nxfilterharness PUBLIC nxapp_includes ${OpenCV_LIBS})

add_executable(nxfiltersheet ${NX_HARNESS_DIR}/nxfiltersheet.cpp)
target_link_libraries(nxfiltersheet PRIVATE nxfilterharness nxshell_obj nxapp_obj nxapp_resources nxapp_includes)
set_target_properties(nxfiltersheet PROPERTIES BUILD_RPATH "\$ORIGIN/../lib")
if(TARGET nxVistrelPlugin)
  add_dependencies(nxfiltersheet nxVistrelPlugin)
endif()
add_dependencies(nxfiltersheet nxfilterscripts)
