# Writes the bundled preset files of presets-table.cmake (or of NX_BUNDLED_PRESETS_TABLE) into
# NX_BUNDLED_PRESETS_BUILD_DIR, in the form the program's own preset writer gives them. Also runs
# on its own: cmake -DNX_BUNDLED_PRESETS_BUILD_DIR=/abs/presets -P generate.cmake
function(nx_xml_escape out text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A slider value as stored: the value times 1000, cut toward zero.
function(nx_preset_milli out value context)
  if(NOT value MATCHES "^(-?)([0-9]+)(\\.([0-9]*))?$")
    message(FATAL_ERROR "bundled preset ${context}: \"${value}\" is not a number")
  endif()
  set(sign "${CMAKE_MATCH_1}")
  set(whole "${CMAKE_MATCH_2}")
  string(SUBSTRING "${CMAKE_MATCH_4}000" 0 3 frac)
  math(EXPR milli "${whole} * 1000 + 1${frac} - 1000")
  if(sign AND NOT milli EQUAL 0)
    set(milli "-${milli}")
  endif()
  set(${out} "${milli}" PARENT_SCOPE)
endfunction()

function(nx_bundled_preset filter file name goodFor description)
  set(groups "")
  set(group "")  # the open Parameters element, "-" right after GROUP
  set(params 0)  # how many parameters it has
  foreach(arg ${ARGN} GROUP)
    if(arg STREQUAL "GROUP")
      if(group AND params EQUAL 0)
        message(FATAL_ERROR "bundled preset ${filter}/${file}: a group without parameters")
      endif()
      if(group)
        string(APPEND groups "${group}/>\n")
      endif()
      set(group "-")
      set(params 0)
    elseif(group STREQUAL "-")
      nx_xml_escape(key "${arg}")
      set(group "                <Parameters PARAM_GROUP=\"${key}\"")
    elseif(group AND arg MATCHES "^([^=:]+)=(.*)$")
      string(REPLACE " " "_" param "${CMAKE_MATCH_1}")
      nx_preset_milli(milli "${CMAKE_MATCH_2}" "${filter}/${file}")
      string(APPEND group " ${param}=\"${milli}\"")
      math(EXPR params "${params} + 1")
    elseif(group AND arg MATCHES "^([^=:]+):(.*)$")
      string(REPLACE " " "_" param "${CMAKE_MATCH_1}")
      nx_xml_escape(text "${CMAKE_MATCH_2}")
      string(APPEND group " ${param}=\"${text}\"")
      math(EXPR params "${params} + 1")
    else()
      message(FATAL_ERROR "bundled preset ${filter}/${file}: cannot read \"${arg}\"")
    endif()
  endforeach()
  string(REGEX MATCH "^[0-9]+" seq "${file}")
  string(REGEX REPLACE "^0+([0-9])" "\\1" seq "${seq}")
  string(REPLACE " " "_" element "${name}")
  nx_xml_escape(xfilter "${filter}")
  nx_xml_escape(xname "${name}")
  nx_xml_escape(xdesc "${description}")
  nx_xml_escape(xgood "${goodFor}")
  set(path "${NX_BUNDLED_PRESETS_BUILD_DIR}/${filter}/${file}.nxp")
  set_property(GLOBAL APPEND PROPERTY NX_BUNDLED_PRESET_FILES "${path}")
  set(text "<?xml version=\"1.0\" encoding=\"UTF-8\"?>
<root>
    <NuvexLabs>
        <NuvexVistrel Version=\"1.2.0\" FILTER=\"${xfilter}\">
            <${element} NAME=\"${xname}\" AUTHOR=\"Nuvex Labs\" AuthorID=\"\" WEBURL=\"\" DESCRIPTION=\"${xdesc}\" SEQNUM=\"${seq}\" Mod=\"0\" THUMBURL=\"\" CreationDate=\"2026-12-26\" GoodFor=\"${xgood}\" AlsoGoodFor=\"\" MyRating=\"0\" SharedRating=\"0\" CATEGORY=\"Nuvex\">
${groups}            </${element}>
        </NuvexVistrel>
    </NuvexLabs>
</root>
")
  nx_bundled_preset_put("${path}" "${text}")
endfunction()

# A program or build that reads the folder while CMake runs again must find every file whole:
# a file whose text is the same is left alone, a new text is written beside it and renamed over it.
function(nx_bundled_preset_put path text)
  if(IS_SYMLINK "${path}" OR IS_DIRECTORY "${path}")
    file(REMOVE_RECURSE "${path}")
  elseif(EXISTS "${path}")
    file(READ "${path}" old)
    if(old STREQUAL text)
      return()
    endif()
  endif()
  get_filename_component(dir "${path}" DIRECTORY)
  file(MAKE_DIRECTORY "${dir}")
  string(RANDOM LENGTH 8 tag)
  set(part "${path}.${tag}.part")
  file(WRITE "${part}" "${text}")
  file(CHMOD "${part}" PERMISSIONS OWNER_READ GROUP_READ WORLD_READ)
  file(RENAME "${part}" "${path}")
endfunction()

# The work is a function so that nothing it sets (a match of MATCHES included) is left in the
# scope that includes this file.
function(nx_bundled_presets_generate)
  if(NOT IS_ABSOLUTE "${NX_BUNDLED_PRESETS_BUILD_DIR}" OR NOT NX_BUNDLED_PRESETS_BUILD_DIR MATCHES "/presets$")
    message(FATAL_ERROR "generate.cmake: NX_BUNDLED_PRESETS_BUILD_DIR must name the presets folder of the build")
  endif()
  set(table "${NX_BUNDLED_PRESETS_TABLE}")
  if(NOT table)
    set(table ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/presets-table.cmake)
  endif()
  set_property(GLOBAL PROPERTY NX_BUNDLED_PRESET_FILES "")
  include(${table})

  # What the table no longer names goes: files, then the folders left empty.
  get_property(wanted GLOBAL PROPERTY NX_BUNDLED_PRESET_FILES)
  file(GLOB_RECURSE present LIST_DIRECTORIES false "${NX_BUNDLED_PRESETS_BUILD_DIR}/*")
  foreach(path IN LISTS present)
    list(FIND wanted "${path}" at)
    if(at EQUAL -1)
      file(REMOVE "${path}")
    endif()
  endforeach()
  file(GLOB folders LIST_DIRECTORIES true "${NX_BUNDLED_PRESETS_BUILD_DIR}/*")
  foreach(folder IN LISTS folders)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      file(GLOB_RECURSE inside LIST_DIRECTORIES false "${folder}/*")
      if(NOT inside)
        file(REMOVE_RECURSE "${folder}")
      endif()
    endif()
  endforeach()
endfunction()

nx_bundled_presets_generate()
