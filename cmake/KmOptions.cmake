# Compiler warnings, sanitizers and ccache for every target of the suite.

find_program(KM_CCACHE ccache)
if(KM_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${KM_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${KM_CCACHE})
endif()

add_compile_options(-Wall -Wextra)
# clang checks the locks that the code annotates (kmSupport/kmThreadCheck.h).
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  add_compile_options(-Wthread-safety)
endif()
option(KM_WERROR "Treat warnings as errors" OFF)

if(KM_WERROR)
  add_compile_options(-Werror)
endif()

# KM_SANITIZE=address  : AddressSanitizer + UndefinedBehaviorSanitizer
# KM_SANITIZE=thread   : ThreadSanitizer
set(KM_SANITIZE "" CACHE STRING "Sanitizer build: address or thread (empty for none)")
set_property(CACHE KM_SANITIZE PROPERTY STRINGS "" address thread)

# Thread rules checked at function entry (KM_ASSERT_THREAD, KM_ASSERT_HELD,
# KM_ASSERT_SERIAL, the audio loop's and the user-interface thread's checks):
# always in Debug and sanitizer builds, elsewhere with -DKM_THREAD_CHECKS=ON.
option(KM_THREAD_CHECKS "Check the thread rules at run time (on in Debug and sanitizer builds)" OFF)
if(KM_THREAD_CHECKS OR CMAKE_BUILD_TYPE STREQUAL "Debug" OR NOT KM_SANITIZE STREQUAL "")
  add_compile_definitions(KM_THREAD_CHECKS=1)
endif()
if(KM_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(KM_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT KM_SANITIZE STREQUAL "")
  message(FATAL_ERROR "KM_SANITIZE must be empty, 'address' or 'thread', not '${KM_SANITIZE}'")
endif()
