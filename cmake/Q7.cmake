# Build helpers shared by every folder.
#
# The engine is built in layers (tools/layers/layers.txt names them and says
# which folder is in which):
#   0 platform shim   src/platform/shim/<iface>: one static library each
#   1 core services   src/core/..., src/platform/win, script memory and
#                     canonical strings: all of them one static library,
#                     q7_core_services, so that the core links alone
#   2 subsystems      one static library per folder; each links
#                     q7_core_services and names the subsystems it calls
#   3 application     q7_app (src/q7sp): start-up, frame, errors, shutdown;
#                     links every subsystem
# A library links only its own layer and the layers below, and the link
# checks (q7_link_checks below) fail the build when code calls upward.
#
# Inside the subsystem layer the libraries are ordered too, lowest first
# (Q7_SUBSYSTEM_ORDER below): each links only subsystems before it, so the
# declared links hold no cycle and a library's link check links only what
# lies below it. A call that would run against the order (a loader telling
# its consumers, a walk calling the entity code that owns the entities)
# becomes a hook record the higher library installs in its own start-up.
# tools/layers/check_subsystem_links.sh checks the declared links, and the
# includes of src/, against the order.

# ---------------------------------------------------------------------------
# The layer table
# ---------------------------------------------------------------------------

file(STRINGS ${PROJECT_SOURCE_DIR}/tools/layers/layers.txt q7_layer_lines REGEX "^[0-9]")
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/tools/layers/layers.txt)

# The layer of the longest table prefix matching path, or -1.
function(q7_match_layer path out)
  set(best_len -1)
  set(best -1)
  foreach(line ${q7_layer_lines})
    string(REGEX MATCH "^([0-9])[ \t]+([^ \t]+)" matched "${line}")
    set(prefix ${CMAKE_MATCH_2})
    string(LENGTH "${prefix}" len)
    string(SUBSTRING "${path}/" 0 ${len} head)
    if(head STREQUAL prefix AND len GREATER best_len)
      set(best_len ${len})
      set(best ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# q7_layer_of(<path> <out>): the layer of a path (absolute, or relative to the
# repository): the longest matching prefix of the table decides; a path of
# tests/ that no tests/ entry matches is looked up as the src/ path it
# mirrors. Paths outside the table are layer 3.
function(q7_layer_of path out)
  if(IS_ABSOLUTE ${path})
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
  endif()
  q7_match_layer(${path} layer)
  if(layer EQUAL -1 AND path MATCHES "^tests/(.*)$")
    q7_match_layer("src/${CMAKE_MATCH_1}" layer)
  endif()
  if(layer EQUAL -1)
    set(layer 3)
  endif()
  set(${out} ${layer} PARENT_SCOPE)
endfunction()

# ---------------------------------------------------------------------------
# The subsystems' order, lowest first
# ---------------------------------------------------------------------------

# Chosen from what the code calls: the device-like leaves are called by
# almost everything and call only the core; the asset database is what the
# rest find their content through; collision, the script VM and animation
# sit on it; physics steps the animated models and the bodies of both
# games and reaches the games through the records they install; the shared
# game code on those; the local client/server channel on the shared game
# code's records, below both ends it joins; the server game and the client
# game on the shared code, each calling physics directly; the vehicles
# drive game entities with physics; the client shell on them; the local
# server and the user interface on top.
set(Q7_SUBSYSTEM_ORDER
  renderer effects sound online onlinelib net  # leaves
  database
  script collision
  anim
  physics
  bgame
  localchan
  game cgame
  vehicle
  client
  server ui
)

# ---------------------------------------------------------------------------
# The linker
# ---------------------------------------------------------------------------

# A test tree links hundreds of programs against the engine's libraries;
# lld links each in about a third of the processor time GNU ld takes, with
# the same checks (-z defs) and the same compressed debug sections. Q7_LINKER
# names another linker for -fuse-ld=, or "default" for the compiler's own;
# left empty, lld is used where it is installed.
set(Q7_LINKER "" CACHE STRING "Linker passed as -fuse-ld= (empty: lld when installed; default: the compiler's)")
set(q7_linker "${Q7_LINKER}")
if(NOT Q7_LINKER)
  find_program(Q7_LLD_PROGRAM NAMES ld.lld)
  mark_as_advanced(Q7_LLD_PROGRAM)
  if(Q7_LLD_PROGRAM)
    include(CheckLinkerFlag)
    check_linker_flag(CXX -fuse-ld=lld Q7_LINKER_LLD_WORKS)
    if(Q7_LINKER_LLD_WORKS)
      set(q7_linker lld)
    endif()
  endif()
endif()
if(q7_linker AND NOT q7_linker STREQUAL "default")
  add_link_options(-fuse-ld=${q7_linker})
endif()
# lld starts a thread per processor for every link. A test program's link
# is small and the build runs as many links as it has jobs, so the threads
# only add their start and their waits: about 40 % of each test link's
# processor time. Test programs link on one thread (q7_test).
set(Q7_TEST_LINK_OPTIONS "")
if(q7_linker STREQUAL "lld")
  set(Q7_TEST_LINK_OPTIONS -Wl,--threads=1)
endif()

# ---------------------------------------------------------------------------
# Libraries
# ---------------------------------------------------------------------------

# A test tree links the engine into hundreds of programs: as shared
# libraries it is linked once, and one copy is on disk (a sanitized engine
# is nearly 90 MB). A release build links it statically into the
# executable.
if(Q7_SHARED_LIBS)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  set(Q7_LIBRARY_KIND SHARED)
else()
  set(Q7_LIBRARY_KIND STATIC)
endif()

# The core services, one archive: they call each other freely, so linking
# them as one library needs no link groups. Core folders add their sources
# to it through q7_library.
add_library(q7_core_services ${Q7_LIBRARY_KIND})
target_include_directories(q7_core_services PUBLIC ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(q7_core_services PUBLIC q7_shim_win32 Threads::Threads)
set_property(TARGET q7_core_services PROPERTY Q7_LAYER 1)
# Made here, it takes none of src/'s compile options: the fuzz tree's
# coverage tracing is added to it by name.
if(Q7_FUZZ)
  target_compile_options(q7_core_services PRIVATE ${Q7_FUZZ_COVERAGE_OPTIONS})
endif()

# Every subsystem library (filled at the end of src/CMakeLists.txt).
add_library(q7_subsystems INTERFACE)
set_property(TARGET q7_subsystems PROPERTY Q7_LAYER 2)

# q7_library(<name> <sources...> [LIBS <libraries...>])
# One library of the engine; its layer is that of its sources (all of them
# must share one layer). Every library sees the source root as its include
# root, so headers are included as "core/memory/hunk.h".
#  - core services: the sources join q7_core_services and <name> is an
#    interface target meaning "the core services"; LIBS (external libraries
#    the folder needs) are linked by q7_core_services.
#  - subsystems: a static library linking q7_core_services and LIBS. Name
#    the other subsystems it calls with
#    target_link_libraries(<name> PUBLIC q7_<other>), each of them before it
#    in Q7_SUBSYSTEM_ORDER.
#  - the application: a static library linking every subsystem.
function(q7_library name)
  cmake_parse_arguments(L "" "" "LIBS" ${ARGN})
  set(sources ${L_UNPARSED_ARGUMENTS})
  q7_layer_of(${CMAKE_CURRENT_SOURCE_DIR} layer)
  set(first_source "")
  foreach(src ${sources})
    if(NOT IS_ABSOLUTE ${src})
      set(src ${CMAKE_CURRENT_SOURCE_DIR}/${src})
    endif()
    q7_layer_of(${src} src_layer)
    if(first_source STREQUAL "")
      set(first_source ${src})
      set(layer ${src_layer})
    elseif(NOT src_layer EQUAL layer)
      message(FATAL_ERROR "${name}: ${first_source} (layer ${layer}) and ${src} (layer ${src_layer}) "
                          "belong to different layers; give each layer its own library")
    endif()
  endforeach()
  if(NOT sources)
    # A module folder whose sources have not arrived yet still configures.
    set(sources ${PROJECT_BINARY_DIR}/q7_empty.cpp)
    if(NOT EXISTS ${sources})
      file(WRITE ${sources} "// no sources yet\n")
    endif()
  endif()

  if(layer EQUAL 1)
    target_sources(q7_core_services PRIVATE ${sources})
    if(L_LIBS)
      target_link_libraries(q7_core_services PUBLIC ${L_LIBS})
    endif()
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE q7_core_services)
  else()
    add_library(${name} ${Q7_LIBRARY_KIND} ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC Threads::Threads ${L_LIBS})
    if(layer EQUAL 2)
      target_link_libraries(${name} PUBLIC q7_core_services)
      set_property(GLOBAL APPEND PROPERTY Q7_SUBSYSTEM_LIBS ${name})
    elseif(layer EQUAL 3)
      target_link_libraries(${name} PUBLIC q7_subsystems q7_core_services)
    endif()
  endif()
  set_property(TARGET ${name} PROPERTY Q7_LAYER ${layer})
endfunction()

# q7_link_checks(<libraries...>): proves, for each library, that every
# call of every object resolves in the libraries it says it links, so that a
# call into a layer above, or into a subsystem the library does not name,
# fails the build. In a tree of shared libraries each library is itself
# linked with no symbol left undefined (-z defs), against exactly what it
# declares; in a static tree an executable per library takes in every
# object of the archive (not only those something calls) and links it with
# what the library declares. Sanitizer runtimes that clang leaves out of
# shared objects resolve only when a program loads them, so a clang
# sanitizer tree of shared libraries has no link check (the normal tree
# keeps it).
function(q7_link_checks)
  if(NOT Q7_LINK_CHECKS)
    return()
  endif()
  if(Q7_SHARED_LIBS)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND (Q7_SANITIZE OR Q7_TSAN OR Q7_FUZZ))
      message(STATUS "q7: no link checks in a clang sanitizer tree of shared libraries")
      return()
    endif()
    foreach(lib ${ARGN})
      target_link_options(${lib} PRIVATE -Wl,-z,defs)
    endforeach()
    return()
  endif()
  set(stub ${PROJECT_BINARY_DIR}/q7_link_check_main.cpp)
  if(NOT EXISTS ${stub})
    file(WRITE ${stub} "// Never run: only linked, to prove every object's calls resolve.\nint main() { return 0; }\n")
  endif()
  foreach(lib ${ARGN})
    set(target q7_link_check_${lib})
    add_executable(${target} ${stub})
    target_link_libraries(${target} PRIVATE -Wl,--whole-archive $<TARGET_FILE:${lib}> -Wl,--no-whole-archive ${lib})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/link_checks)
  endforeach()
endfunction()

# q7_static_twins(<folder> [<library>...]): in a tree of shared libraries, a
# static twin <name>_static of every library defined under <folder>, and of
# each <library> named (those defined elsewhere), archived from the
# library's own objects and linking the twins of what the library links. The
# executable links the twins: it is the one static link a release build
# makes, whose order of static initialisers is not that of the shared
# libraries loaded one by one (a table cleared after another library filled
# it shows only there), at the cost of one archive step per library and no
# second compile of the engine.
function(q7_static_twins folder)
  set(targets ${ARGN})
  set(dirs ${folder})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(dir_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t ${dir_targets})
      get_target_property(type ${t} TYPE)
      if(type MATCHES "^(STATIC|SHARED|INTERFACE)_LIBRARY$" AND NOT t MATCHES "_static$")
        list(APPEND targets ${t})
      endif()
    endforeach()
  endwhile()
  foreach(t ${targets})
    get_target_property(type ${t} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      add_library(${t}_static INTERFACE)
      get_target_property(links ${t} INTERFACE_LINK_LIBRARIES)
    else()
      add_library(${t}_static STATIC $<TARGET_OBJECTS:${t}>)
      set_target_properties(${t}_static PROPERTIES LINKER_LANGUAGE CXX)
      get_target_property(links ${t} LINK_LIBRARIES)
    endif()
    foreach(prop INTERFACE_INCLUDE_DIRECTORIES INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_OPTIONS)
      get_target_property(value ${t} ${prop})
      if(value)
        set_property(TARGET ${t}_static PROPERTY ${prop} "${value}")
      endif()
    endforeach()
    set(twin_links "")
    if(links)
      foreach(l ${links})
        if(l IN_LIST targets)
          list(APPEND twin_links ${l}_static)
        elseif(l MATCHES "q7_")
          message(FATAL_ERROR "${t} links ${l}, which has no static twin")
        else()
          list(APPEND twin_links ${l})
        endif()
      endforeach()
    endif()
    if(type STREQUAL "INTERFACE_LIBRARY")
      target_link_libraries(${t}_static INTERFACE ${twin_links})
    else()
      target_link_libraries(${t}_static PUBLIC ${twin_links})
    endif()
  endforeach()
endfunction()

# ---------------------------------------------------------------------------
# Tests and benchmarks
# ---------------------------------------------------------------------------

# q7_test(<name> LABEL <label> [THREADS] SOURCES <files...> LIBS <libs...>)
# A GoogleTest executable under CTest; each test case becomes one CTest test
# carrying the subsystem label, so "ctest -L core" runs one subsystem.
# THREADS marks a test whose code, or the engine paths it runs, starts
# threads (Sys_CreateThread, std::thread, the database thread, the engine's
# start-up): its cases also carry the label "threads", and the target joins
# q7_threaded_tests, so a ThreadSanitizer tree builds those alone and runs
# them with "ctest -L threads".
# Tests of the core services and the shim may link only those layers (they
# run without any subsystem); tests of subsystems may link q7_engine, the
# whole engine with its stand-ins, to start it. Every test links
# q7_test_paths: support/test_paths.h names the build tree and the sources.
# Each test file stays a program of its own: with the engine in shared
# libraries a test program's link is a fraction of a second, and files
# joined into one program would share their helpers' names, their global
# state and their process.
# Seconds one test case may run before CTest stops it as hung.
set(Q7_TEST_TIMEOUT 300 CACHE STRING "Seconds a test case may run")
function(q7_test name)
  cmake_parse_arguments(T "THREADS;LONG" "LABEL" "SOURCES;LIBS" ${ARGN})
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
  q7_layer_of(${CMAKE_CURRENT_SOURCE_DIR} test_layer)
  if(test_layer LESS_EQUAL 1)
    foreach(lib ${T_LIBS})
      if(TARGET ${lib})
        get_property(lib_layer TARGET ${lib} PROPERTY Q7_LAYER)
        if(lib_layer AND lib_layer GREATER 1)
          message(FATAL_ERROR "${name}: a test of the core services links ${lib} (layer ${lib_layer}); "
                              "core tests link only the core services and the shim")
        endif()
      endif()
    endforeach()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE ${T_LIBS} q7_test_paths GTest::gtest GTest::gtest_main Threads::Threads)
  target_link_options(${name} PRIVATE ${Q7_TEST_LINK_OPTIONS})
  if(TARGET q7_sanitizer_defaults)
    target_link_libraries(${name} PRIVATE q7_sanitizer_defaults)
  endif()
  # Tests that start the engine install the built-in test content's zones.
  # The folder comes from q7_test_paths at run time: a path of this clone in
  # the test's own object would keep the compiler cache from serving it to
  # another clone.
  target_compile_definitions(${name} PRIVATE "Q7_CONTENT_DIR=Q7Test_TreeDir()")
  add_dependencies(${name} q7_content)
  if(TARGET q7_test_pch)
    target_precompile_headers(${name} REUSE_FROM q7_test_pch)
    # GCC loses the system-header mark of what it reads from a precompiled
    # header, and then reports the standard library's own false positives of
    # its access warnings (the copies of std::string inlined into a test,
    # which it suppresses without the header). A tree without Q7_TEST_PCH
    # keeps these warnings for the tests; the sanitizer trees find a real
    # overrun when it runs.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${name} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
    if(Q7_TEST_LAUNCHER)
      set_target_properties(${name} PROPERTIES CXX_COMPILER_LAUNCHER "${Q7_TEST_LAUNCHER}")
    endif()
  endif()
  # Listing a sanitizer build's cases loads every engine library under the
  # sanitizer's start-up; on a loaded machine that can take longer than the
  # default five seconds, which fails the whole CTest run.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES LABELS ${T_LABEL} TIMEOUT ${Q7_TEST_TIMEOUT})
  set_property(GLOBAL APPEND PROPERTY Q7_TEST_TARGETS ${name})
  if(T_LONG)
    # A case that runs many frames of the whole engine, or a long stress
    # of many threads: under ThreadSanitizer, beside a full stage, it needs
    # more than the stage's two minutes (those near one minute at rest pass
    # two on a loaded machine); ten thousand frames of it took close to five
    # on one, so it has ten (a script, as the threads label below).
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_timeout.cmake)
    file(WRITE ${script} "foreach(test IN LISTS ${name}_TESTS)\n"
                         "  set_tests_properties(\"\${test}\" PROPERTIES TIMEOUT 600)\n"
                         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
  endif()
  if(T_THREADS)
    # The discovery's properties cannot hold a list, so a second label is
    # added by a script CTest runs after the cases are listed.
    set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}_threads.cmake)
    file(WRITE ${script} "foreach(test IN LISTS ${name}_TESTS)\n"
                         "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${T_LABEL};threads\")\n"
                         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
    set_property(GLOBAL APPEND PROPERTY Q7_THREADED_TEST_TARGETS ${name})
  endif()
endfunction()

# q7_test_paths: the one object of a tree that names its folders
# (support/test_paths.h). Every test program links it, and so do the tools,
# fuzz targets and benchmarks that read the built-in content, in every tree
# (a fuzz tree builds no tests): an object of theirs that held the build
# folder would miss the compiler cache in every other clone.
# (A small tree of the link checks' own test has no tests folder.)
if(EXISTS ${PROJECT_SOURCE_DIR}/tests/support/test_paths.cpp)
  add_library(q7_test_paths STATIC ${PROJECT_SOURCE_DIR}/tests/support/test_paths.cpp)
  target_include_directories(q7_test_paths PUBLIC ${PROJECT_SOURCE_DIR}/tests)
  target_compile_definitions(q7_test_paths PRIVATE Q7_TEST_TREE_DIR="${PROJECT_BINARY_DIR}"
                                                   Q7_TEST_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()
# q7_sanitizer_defaults: the address checker's default options, in every
# test program of a Q7_SANITIZE tree (the checker reads them from the
# program itself, so a case run by hand reports a trap as CI does).
if(Q7_SANITIZE AND EXISTS ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp)
  add_library(q7_sanitizer_defaults OBJECT ${PROJECT_SOURCE_DIR}/tests/support/sanitizer_defaults.cpp)
endif()

# q7_test_support(): what every test program shares, made before the test
# folders: with Q7_TEST_PCH q7_test_pch, the tests'
# precompiled header: GoogleTest, which takes about a third of a test
# file's compile, parsed once per tree instead of once per file. Its owner
# is a program of its own so that it is compiled exactly as the test
# programs are (position-independent the same way); CMake adds
# -Winvalid-pch, so a test that cannot use it says so.
function(q7_test_support)
  if(Q7_TEST_PCH AND NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
    set(main ${PROJECT_BINARY_DIR}/q7_test_pch_main.cpp)
    if(NOT EXISTS ${main})
      file(WRITE ${main} "// Only compiled: it owns the precompiled header the test programs share.\nint main() { return 0; }\n")
    endif()
    add_executable(q7_test_pch ${main})
    target_link_libraries(q7_test_pch PRIVATE GTest::gtest Threads::Threads)
    target_precompile_headers(q7_test_pch PRIVATE <gtest/gtest.h>)
    # ccache caches a compile that uses a precompiled header only when told
    # that the header's macros and time stamps are not its concern: the
    # tests' compiles go through it with that added to what it is set to.
    if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
      execute_process(COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} --get-config sloppiness
                      OUTPUT_VARIABLE sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
      if(NOT status EQUAL 0)
        set(sloppiness "")
      endif()
      string(REPLACE " " "" sloppiness "${sloppiness}")
      if(sloppiness)
        string(APPEND sloppiness ",")
      endif()
      string(APPEND sloppiness "pch_defines,time_macros")
      set(launcher env CCACHE_SLOPPINESS=${sloppiness} ${CMAKE_CXX_COMPILER_LAUNCHER})
      if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        # Clang's header holds the build folder's paths and, unless told
        # not to, the times of the files it was made from: each tree makes
        # its own (no cache: another clone's would name that clone's files),
        # with a sum of what it was made from that the test objects are
        # looked up by (cmake/pch_sum.sh).
        target_compile_options(q7_test_pch PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
        set_target_properties(q7_test_pch PROPERTIES CXX_COMPILER_LAUNCHER
          "${PROJECT_SOURCE_DIR}/cmake/pch_sum.sh;${PROJECT_SOURCE_DIR};${PROJECT_BINARY_DIR}")
        set(launcher env CCACHE_SLOPPINESS=${sloppiness} CCACHE_PCH_EXTSUM=1 ${CMAKE_CXX_COMPILER_LAUNCHER})
        # The test objects name the header with the driver's -include, which
        # clang resolves to the header made beside it: ccache reads the paths
        # of driver options relative to the clone, but not those behind
        # -Xclang, which CMake would pass.
        set(CMAKE_CXX_COMPILE_OPTIONS_USE_PCH -include <PCH_HEADER> PARENT_SCOPE)
      else()
        set_target_properties(q7_test_pch PROPERTIES CXX_COMPILER_LAUNCHER "${launcher}")
      endif()
      set(Q7_TEST_LAUNCHER "${launcher}" PARENT_SCOPE)
    endif()
  endif()
endfunction()

# After every test folder: q7_threaded_tests builds the tests marked THREADS,
# and test_binaries.txt lists every test executable (CI runs each one whole,
# once, besides the per-case runs of CTest).
function(q7_test_summary)
  get_property(threaded GLOBAL PROPERTY Q7_THREADED_TEST_TARGETS)
  add_custom_target(q7_threaded_tests)
  if(threaded)
    add_dependencies(q7_threaded_tests ${threaded})
  endif()
  get_property(all GLOBAL PROPERTY Q7_TEST_TARGETS)
  set(lines "")
  foreach(t ${all})
    string(APPEND lines "$<TARGET_FILE:${t}>\n")
  endforeach()
  file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/test_binaries.txt CONTENT "${lines}")
endfunction()

# q7_bench(<name> <sources...> LIBS <libs...>)
function(q7_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/bench)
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
