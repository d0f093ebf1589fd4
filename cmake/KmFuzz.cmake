# Fuzz targets.
#
# km_add_fuzz_target(NAME SOURCES ... LIBS ... CORPUS dir [INCLUDES ...])
#
# Each target is one source exporting LLVMFuzzerTestOneInput. In a normal build
# it links with kmFuzzDriver.cpp, a plain main that runs the function over every
# file of its corpus folder, and is one CTest entry (fuzz.NAME), so that the test
# command replays every seed and regression input. With -DKM_FUZZ=ON (clang only,
# its own build folder) the same sources link with libFuzzer instead; target
# km_fuzz builds them all (scripts/fuzz).
option(KM_FUZZ "Link the fuzz targets with libFuzzer (clang; a build folder of its own)" OFF)

if(KM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "KM_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  if(NOT KM_SANITIZE STREQUAL "")
    message(FATAL_ERROR "KM_FUZZ brings its own sanitizers; leave KM_SANITIZE empty")
  endif()
  # Every object is instrumented for coverage; the fuzz programs link the fuzzer.
  # -O1 with line tables: quicker to build on a shared machine, stacks still name lines.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined -O1 -gline-tables-only)
  add_link_options(-fsanitize=address,undefined)
endif()

add_custom_target(km_fuzz)

function(km_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS;INCLUDES" ${ARGN})
  if(NOT ARG_CORPUS)
    message(FATAL_ERROR "km_add_fuzz_target(${name}): CORPUS is required")
  endif()
  get_filename_component(corpus ${ARG_CORPUS} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES} ${CMAKE_SOURCE_DIR}/cmake)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  add_dependencies(km_fuzz ${name})
  # scripts/fuzz reads this list: one line "name<TAB>binary<TAB>corpus".
  set_property(GLOBAL APPEND PROPERTY KM_FUZZ_TARGETS "${name}\t$<TARGET_FILE:${name}>\t${corpus}")
  if(KM_FUZZ)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_sources(${name} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/kmFuzzDriver.cpp)
    add_test(NAME fuzz.${name} COMMAND ${name} ${corpus})
    set_tests_properties(fuzz.${name} PROPERTIES TIMEOUT 120 LABELS fuzz)
  endif()
endfunction()

# Called once at the end of the top-level CMakeLists.txt: writes fuzz-targets.txt.
function(km_write_fuzz_target_list)
  get_property(targets GLOBAL PROPERTY KM_FUZZ_TARGETS)
  string(REPLACE ";" "\n" lines "${targets}")
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets.txt CONTENT "${lines}\n")
endfunction()
