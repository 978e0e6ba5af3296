# Helpers shared by every layer, so that each CMakeLists.txt stays a few lines.

set(QM_WARNINGS -Wall -Wextra -Wpedantic -Wnon-virtual-dtor -Wold-style-cast
    -Wcast-align -Woverloaded-virtual -Wimplicit-fallthrough)

# GCC takes every file of a unity batch for a header, and warns about a class that holds a
# type from a file's anonymous namespace; each file alone is fine.
if(CMAKE_UNITY_BUILD AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  list(APPEND QM_WARNINGS -Wno-subobject-linkage)
endif()

function(qm_warnings target)
  target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${QM_WARNINGS}>)
  if(QM_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# qm_add_layer(NAME SOURCES ... DEPS ...): a static library for one layer.
# Its include root is client/ so headers are included as "protocol/value.h".
function(qm_add_layer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PCH" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/client ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  qm_warnings(${name})
  if(ARG_PCH)
    target_precompile_headers(${name} PRIVATE ${ARG_PCH})
  endif()
endfunction()

# qm_test_executable(NAME SOURCES DEPS): a GoogleTest program with the test folders' definitions.
function(qm_test_executable name sources deps)
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${deps} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
      QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}" QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_PYTHON="${QM_PYTHON}")
  qm_warnings(${name})
endfunction()

# qm_add_test(NAME SOURCES ... DEPS ... [GUI]): a GoogleTest executable registered with CTest.
# GUI tests run each in an X server of their own (tests/run-in-xvfb), so they can run in parallel.
function(qm_add_test name)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  qm_test_executable(${name} "${ARG_SOURCES}" "${ARG_DEPS}")
  if(TARGET qm_test_pch)
    target_precompile_headers(${name} REUSE_FROM qm_test_pch)
  endif()
  if(ARG_GUI)
    add_test(NAME ${name} COMMAND ${CMAKE_SOURCE_DIR}/tests/run-in-xvfb $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
endfunction()

# qm_add_test_group(EXE PREFIX prefix SOURCES ... DEPS ... [GUI] [TIMEOUT t]): the tests of
# several files in one executable, compiled and linked once. Each file stays a CTest test of
# its own (PREFIX + file name) that runs only the suites the file declares, so the files
# still run side by side. A file's suites must not appear in another file of the group.
# Only for files without a main or global test environments of their own: those would
# reach every file's tests.
function(qm_add_test_group exe)
  cmake_parse_arguments(ARG "GUI" "TIMEOUT;PREFIX" "SOURCES;DEPS;LABELS" ${ARGN})
  qm_test_executable(${exe} "${ARG_SOURCES}" "${ARG_DEPS}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  set(command $<TARGET_FILE:${exe}>)
  if(ARG_GUI)
    set(command ${CMAKE_SOURCE_DIR}/tests/run-in-xvfb $<TARGET_FILE:${exe}>)
  endif()
  set(seen "")
  foreach(src ${ARG_SOURCES})
    get_filename_component(stem ${src} NAME_WE)
    # A new suite in a file must reach its test's filter.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src})
    file(STRINGS ${src} lines REGEX "^[ \t]*(TYPED_)?TEST(_F|_P)?\\([ \t]*[A-Za-z0-9_]+")
    set(suites "")
    foreach(line ${lines})
      string(REGEX REPLACE "^[ \t]*(TYPED_)?TEST(_F|_P)?\\([ \t]*([A-Za-z0-9_]+).*" "\\3" suite "${line}")
      list(APPEND suites ${suite})
    endforeach()
    list(REMOVE_DUPLICATES suites)
    if(NOT suites)
      message(FATAL_ERROR "${src}: no test suites found for ${exe}")
    endif()
    set(filter "")
    foreach(suite ${suites})
      if(suite IN_LIST seen)
        message(FATAL_ERROR "${src}: suite ${suite} is also declared by another file of ${exe}")
      endif()
      list(APPEND seen ${suite})
      # Parameterised suites run as <prefix>/<suite>.
      string(APPEND filter "${suite}.*:*/${suite}.*:")
    endforeach()
    add_test(NAME ${ARG_PREFIX}${stem} COMMAND ${command} --gtest_filter=${filter})
    set_tests_properties(${ARG_PREFIX}${stem} PROPERTIES TIMEOUT ${ARG_TIMEOUT} LABELS "${ARG_LABELS}")
  endforeach()
endfunction()

# qm_register_extension(TARGET HEADER header FACTORY function): adds an extension to the
# application's generated list (client/app), in the order the folders are added. The
# factory returns std::shared_ptr<qm::RuvoExtension>.
function(qm_register_extension target)
  cmake_parse_arguments(ARG "" "HEADER;FACTORY" "" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QM_EXTENSION_TARGETS ${target})
  set_property(GLOBAL APPEND PROPERTY QM_EXTENSION_HEADERS ${ARG_HEADER})
  set_property(GLOBAL APPEND PROPERTY QM_EXTENSION_FACTORIES ${ARG_FACTORY})
endfunction()
