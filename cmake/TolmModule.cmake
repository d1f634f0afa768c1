# Helpers that every engine module uses, so a module's CMakeLists.txt stays a
# few lines: its sources are the .cpp files beside it (sub-folders included,
# tests/ and fuzz/ excluded), its tests are tests/*_test.cpp.

set(TOLM_WARNINGS -Wall -Wextra -Wpedantic)
if(TOLM_WERROR)
  list(APPEND TOLM_WARNINGS -Werror)
endif()

set(TOLM_SANITIZER_FLAGS "")
if(TOLM_SANITIZE)
  set(TOLM_SANITIZER_FLAGS -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
elseif(TOLM_TSAN)
  set(TOLM_SANITIZER_FLAGS -fsanitize=thread -fno-omit-frame-pointer)
endif()
if(TOLM_SANITIZER_FLAGS)
  add_compile_options(${TOLM_SANITIZER_FLAGS})
  add_link_options(${TOLM_SANITIZER_FLAGS})
endif()
if(TOLM_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# tolm_module(<target> [DEPS <targets...>] [FUZZ_SOURCES <files...>] [FUZZ_DEPS <targets...>])
# A static library of the .cpp files under the current folder.
# In the fuzz build a module that names FUZZ_SOURCES (relative to its folder)
# is only those files, linked with FUZZ_DEPS: what its fuzz targets reach.
# The rest (network sessions, the index, the jobs) is built and tested by the
# test preset; compiling it once more with clang only made the fuzz step of a
# CI run longer. A fuzz target that comes to need another file fails to link
# until the file is added to the list.
function(tolm_module target)
  cmake_parse_arguments(ARG "" "" "DEPS;FUZZ_SOURCES;FUZZ_DEPS" ${ARGN})
  if(TOLM_FUZZ AND ARG_FUZZ_SOURCES)
    list(TRANSFORM ARG_FUZZ_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
    set(ARG_DEPS ${ARG_FUZZ_DEPS})
  else()
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/(tests|fuzz)/")
  endif()
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/.. ${PROJECT_SOURCE_DIR}/engine/include)
    target_compile_options(${target} PRIVATE ${TOLM_WARNINGS})
    set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/.. ${PROJECT_SOURCE_DIR}/engine/include)
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tolm_module_tests(<target> [DEPS <targets...>] [PROPERTIES <ctest properties...>])
# One GoogleTest program <target>_tests from tests/*_test.cpp (plus any other
# .cpp in tests/ as shared fixtures).
function(tolm_module_tests target)
  if(NOT TOLM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT test_sources)
    return()
  endif()
  add_executable(${target}_tests ${test_sources})
  # In the debug builds the test code itself is compiled without
  # optimisation (the module under test keeps the build type's level): with
  # the sanitizers the optimiser takes about half of a test file's build
  # time, and the test code is never what a test run waits for.
  target_compile_options(${target}_tests PRIVATE ${TOLM_WARNINGS} $<$<CONFIG:Debug>:-O0>)
  # Every test is a process of its own: a position-dependent program starts
  # without the million relative relocations a sanitized PIE applies first.
  target_link_options(${target}_tests PRIVATE -no-pie)
  target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/support)
  target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_DEPS} GTest::gmock GTest::gtest_main)
  target_compile_definitions(${target}_tests PRIVATE
    TOLM_SOURCE_DIR="${PROJECT_SOURCE_DIR}" TOLM_BINARY_DIR="${PROJECT_BINARY_DIR}")
  # Every parameterised case is named by its test (param_name.h); CTest's
  # "pretty values" would add the parameter's printed bytes to the name.
  gtest_discover_tests(${target}_tests
    DISCOVERY_TIMEOUT 60
    NO_PRETTY_VALUES
    PROPERTIES ${ARG_PROPERTIES})
endfunction()

# tolm_fuzzer(<name> <source> DEPS <targets...>): a libFuzzer program, built
# only in the fuzz preset.
function(tolm_fuzzer name source)
  if(NOT TOLM_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TOLM_FUZZERS "$<TARGET_FILE:${name}> ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus-${name}")
endfunction()

# tolm_python_tests(<name> <module> TIMEOUT <seconds>): the unittest module
# <module>.py beside the calling CMakeLists.txt as the test <name>, run by the
# system's Python (whose packages the tests' desktop services come from),
# writing no bytecode into the source tree.
function(tolm_python_tests name module)
  if(NOT TOLM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "TIMEOUT" "" ${ARGN})
  add_test(NAME ${name} COMMAND /usr/bin/python3 -m unittest -v ${module}
    WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT PYTHONDONTWRITEBYTECODE=1)
endfunction()
