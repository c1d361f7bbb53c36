# Fails when a file includes a header from a floor above its own. Run as
#   cmake -DROOT=<a source tree> -P cmake/CheckFloors.cmake
# It reads src/<floor> and tests/<floor> of ROOT against the floor table beside it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/Floors.cmake)

if(NOT IS_DIRECTORY "${ROOT}/src")
  message(FATAL_ERROR "ROOT must name a source tree with a src folder, not '${ROOT}'")
endif()

set(wrong 0)
set(checked 0)

# Every folder of src is a floor; one missing from the table would escape the check.
file(GLOB folders LIST_DIRECTORIES true RELATIVE ${ROOT}/src ${ROOT}/src/*)
foreach(folder ${folders})
  if(IS_DIRECTORY ${ROOT}/src/${folder} AND NOT folder IN_LIST QUENMOSS_FLOORS)
    message("src/${folder}: a library with no row in the floor table")
    math(EXPR wrong "${wrong} + 1")
  endif()
endforeach()

foreach(floor ${QUENMOSS_FLOORS})
  quenmoss_floor_reach(${floor} reach)
  foreach(area src tests)
    file(GLOB files RELATIVE ${ROOT} ${ROOT}/${area}/${floor}/*.h ${ROOT}/${area}/${floor}/*.cpp)
    foreach(file ${files})
      math(EXPR checked "${checked} + 1")
      file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z0-9_]+/")
      foreach(include IN LISTS includes)
        string(REGEX MATCH "[\"<]([a-z0-9_]+)/" ignored "${include}")
        set(target ${CMAKE_MATCH_1})
        if(target IN_LIST QUENMOSS_FLOORS AND NOT target IN_LIST reach)
          string(STRIP "${include}" include)
          message("${file}: ${include} (${floor} may not use ${target})")
          math(EXPR wrong "${wrong} + 1")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()

if(wrong GREATER 0)
  message(FATAL_ERROR "${wrong} place(s) break the floors of cmake/Floors.cmake")
endif()
message("floors: ${checked} files include only their own floor and those below it")
