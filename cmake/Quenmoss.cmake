include(${CMAKE_CURRENT_LIST_DIR}/Floors.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/FloorReach.cmake)

# Makes <dir> hold links to the given folders, each under its own name, and nothing else: an
# include path through it shows exactly those folders.
function(quenmoss_visible_folders dir)
  file(MAKE_DIRECTORY ${dir})
  file(GLOB stale LIST_DIRECTORIES true ${dir}/*)
  if(stale)
    file(REMOVE ${stale})
  endif()
  foreach(folder ${ARGN})
    get_filename_component(name ${folder} NAME)
    file(CREATE_LINK ${folder} ${dir}/${name} SYMBOLIC)
  endforeach()
endfunction()

# One static library per source folder; every .cpp in the folder belongs to it. The libraries it
# builds on come from the floor table; DEPENDS names only outside packages.
function(quenmoss_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  if(NOT name IN_LIST QUENMOSS_FLOORS)
    message(FATAL_ERROR "src/${name} has no row in cmake/Floors.cmake")
  endif()
  foreach(dependency ${ARG_DEPENDS})
    if(dependency MATCHES "^quenmoss_")
      message(FATAL_ERROR "src/${name}: ${dependency} belongs in cmake/Floors.cmake, not in DEPENDS")
    endif()
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  # A program's entry point lives beside its library but is not part of it.
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  # moc's dependency file only lists the sources it saw last time; this generated source
  # changes whenever the folder gains or loses a file, so moc runs again in an existing build.
  list(JOIN sources "\n// " source_list)
  set(source_list_file ${CMAKE_CURRENT_BINARY_DIR}/quenmoss_${name}_sources.cpp)
  file(CONFIGURE OUTPUT ${source_list_file} CONTENT "// ${source_list}\n")
  add_library(quenmoss_${name} STATIC ${sources} ${source_list_file})

  # The include path holds links to the folders of this floor and those below it only, so an
  # include from a floor above does not compile.
  quenmoss_floor_reach(${name} reach)
  list(TRANSFORM reach PREPEND ${PROJECT_SOURCE_DIR}/src/)
  set(visible ${PROJECT_BINARY_DIR}/floors/${name})
  quenmoss_visible_folders(${visible} ${reach})
  target_include_directories(quenmoss_${name} PUBLIC ${visible})

  set(below)
  foreach(floor ${QUENMOSS_FLOOR_${name}})
    list(APPEND below quenmoss_${floor})
  endforeach()
  target_link_libraries(quenmoss_${name} PUBLIC ${below} ${ARG_DEPENDS})
endfunction()

# Every tst_*.cpp in a test folder becomes its own test executable. Tests never touch the
# user's own data or settings folders.
# WINDOWS marks tests that map windows or move the pointer: they share one X display, so
# they take turns instead of stealing each other's pointer crossings and stacking.
# A test sees the sources of its floor's reach through its library, the shared support as
# support/, and the test folders of that same reach (a shared harness as app/...).
function(quenmoss_tests folder)
  cmake_parse_arguments(ARG "WINDOWS" "" "DEPENDS" ${ARGN})
  if(NOT folder IN_LIST QUENMOSS_FLOORS)
    message(FATAL_ERROR "tests/${folder} is no floor of cmake/Floors.cmake")
  endif()
  quenmoss_floor_reach(${folder} reach)
  set(helpers)
  foreach(floor ${reach})
    if(IS_DIRECTORY ${PROJECT_SOURCE_DIR}/tests/${floor})
      list(APPEND helpers ${PROJECT_SOURCE_DIR}/tests/${floor})
    endif()
  endforeach()
  set(visible ${PROJECT_BINARY_DIR}/floors/tests/${folder})
  quenmoss_visible_folders(${visible} ${helpers})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp)
  foreach(test_source ${tests})
    get_filename_component(test_name ${test_source} NAME_WE)
    set(target ${folder}_${test_name})
    add_executable(${target} ${test_source})
    target_link_libraries(${target} PRIVATE ${ARG_DEPENDS} quenmoss_testsupport Qt6::Test)
    target_include_directories(${target} PRIVATE ${visible})
    add_test(NAME ${folder}.${test_name} COMMAND ${target})
    if(ARG_WINDOWS)
      set_tests_properties(${folder}.${test_name} PROPERTIES RESOURCE_LOCK x11-display)
    endif()
    set_tests_properties(${folder}.${test_name} PROPERTIES
      TIMEOUT 300
      ENVIRONMENT "QT_QPA_PLATFORM=xcb;XDG_DATA_HOME=${CMAKE_BINARY_DIR}/test-home/data;XDG_CONFIG_HOME=${CMAKE_BINARY_DIR}/test-home/config;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0;ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:halt_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1;QT_LOGGING_RULES=*.debug=false")
  endforeach()
endfunction()
