# km_add_gtest(NAME SOURCES... LIBS ...): one GoogleTest executable, its tests
# registered one by one with CTest so that ctest -j runs them in parallel.
find_package(GTest REQUIRED)
# The private sound server of the tests and of the scripts (start|stop DIR).
set(KM_SOUND_SERVER_SCRIPT ${CMAKE_SOURCE_DIR}/scripts/lib/sound-server.sh)
include(GoogleTest)

function(km_add_gtest name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 120 ${ARG_PROPERTIES})
endfunction()

# km_add_pipewire_tests(NAME FILTER gtest-filter [ENVIRONMENT ...]): registers
# the tests of NAME that talk to a sound server once more, suffixed
# "@pipewire", run with KM_TEST_SERVER=pipewire: the fixture script then starts
# a private PipeWire server with its pulse server instead of PulseAudio, and
# the shared server of the run is the CTest fixture kmPipeWireServer's.
set(KM_PIPEWIRE_DIR ${CMAKE_BINARY_DIR}/platform/audio/tests/pipewire-server)
function(km_add_pipewire_tests name)
  cmake_parse_arguments(ARG "" "FILTER" "ENVIRONMENT" ${ARGN})
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/bin
    DISCOVERY_TIMEOUT 60
    TEST_SUFFIX "@pipewire"
    TEST_FILTER "${ARG_FILTER}"
    PROPERTIES TIMEOUT 120 FIXTURES_REQUIRED kmPipeWireServer
      ENVIRONMENT "KM_TEST_SERVER=pipewire;KM_TEST_PULSE_DIR=${KM_PIPEWIRE_DIR};${ARG_ENVIRONMENT}")
endfunction()
