# Build helpers shared by every folder.

# q7_library(<name> <sources...>): one static library of the engine.
# Every engine library sees the source root as its include root, so headers
# are included as "core/memory/hunk.h", "platform/shim/win32/clock.h", ...
function(q7_library name)
  set(sources ${ARGN})
  if(NOT sources)
    # A module folder whose sources have not arrived yet still configures.
    set(sources ${PROJECT_BINARY_DIR}/q7_empty.cpp)
    if(NOT EXISTS ${sources})
      file(WRITE ${sources} "// no sources yet\n")
    endif()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY Q7_ENGINE_LIBS ${name})
endfunction()

# q7_test(<name> LABEL <label> SOURCES <files...> LIBS <libs...>)
# A GoogleTest executable under CTest; each test case becomes one CTest test
# carrying the subsystem label, so "ctest -L core" runs one subsystem.
function(q7_test name)
  cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
  # While a module is being written its test list may name files that do
  # not exist yet; outside CI such a test is left out with a warning so the
  # rest of the tree still configures.
  foreach(src ${T_SOURCES})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    if(NOT EXISTS ${src})
      if(DEFINED ENV{CI})
        message(FATAL_ERROR "${name}: missing source ${src}")
      endif()
      message(WARNING "${name}: missing source ${src}; test left out")
      return()
    endif()
  endforeach()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT 300)
endfunction()

# q7_bench(<name> <sources...> LIBS <libs...>)
function(q7_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
endfunction()

# Adds every listed subfolder that has a CMakeLists.txt; lets modules arrive
# one at a time without editing the parent.
macro(q7_subdirs)
  foreach(dir ${ARGN})
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endmacro()
