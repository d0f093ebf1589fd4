# Where the suite installs, and the targets that gather what it ships.
#
# The program folder KM_PROGRAM_DIR (lib/kelmarine under the prefix) holds the
# four programs, the suite's shared libraries, config.xml, the plugins
# kmPlugin_*.so and translations/*.qm side by side, as the programs look for
# config.xml, plugins and translations beside their own executable. The
# libraries are found through RUNPATH $ORIGIN; bin/ under the prefix holds
# relative symbolic links to the programs (the programs resolve
# /proc/self/exe, so they still see their real folder).
#
#   km_programs  the programs, their libraries, plugins and translations: what
#                scripts/run builds
#   km_shipped   everything the install rules take (km_programs, icons,
#                manual pages): what scripts/package builds
#
# km_ship_program(TARGET)   installs a program with its link in bin/
# km_ship_library(TARGET)   installs a shared library of the suite
# km_ship_with_programs(TARGET)
#                           a target that makes files into the build's bin/ that
#                           the programs need at run time (translations): built
#                           with the programs; its *.qm files in bin/translations
#                           are installed by the rule below
# Plugins need nothing: every MODULE or SHARED library target whose file name
# starts with kmPlugin_ and that lands in the build's bin/ is installed and
# built with the programs (km_ship_discovered_plugins, at the end of the
# top-level CMakeLists.txt).
set(KM_PROGRAM_DIR lib/kelmarine)
set(CMAKE_INSTALL_RPATH "$ORIGIN")
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

add_custom_target(km_programs)
add_custom_target(km_shipped)
add_dependencies(km_shipped km_programs)

function(km_ship_program target)
  install(TARGETS ${target} RUNTIME DESTINATION ${KM_PROGRAM_DIR})
  set(name $<TARGET_FILE_NAME:${target}>)
  install(CODE "
    set(km_bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin\")
    file(MAKE_DIRECTORY \"\${km_bin}\")
    file(CREATE_LINK \"../${KM_PROGRAM_DIR}/${name}\" \"\${km_bin}/${name}\" SYMBOLIC)
    message(STATUS \"Link: \${km_bin}/${name}\")")
  add_dependencies(km_programs ${target})
endfunction()

function(km_ship_library target)
  install(TARGETS ${target} LIBRARY DESTINATION ${KM_PROGRAM_DIR} NAMELINK_SKIP)
  add_dependencies(km_programs ${target})
endfunction()

function(km_ship_with_programs target)
  add_dependencies(km_programs ${target})
endfunction()

# The translations, whichever target made them.
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/translations/ DESTINATION ${KM_PROGRAM_DIR}/translations
        OPTIONAL FILES_MATCHING PATTERN "*.qm")

function(km_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    km_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

function(km_ship_discovered_plugins)
  km_collect_targets(${CMAKE_SOURCE_DIR} all)
  foreach(target IN LISTS all)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(MODULE|SHARED)_LIBRARY$")
      continue()
    endif()
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    get_target_property(folder ${target} LIBRARY_OUTPUT_DIRECTORY)
    if(name MATCHES "^kmPlugin_" AND (NOT folder OR folder STREQUAL "${CMAKE_BINARY_DIR}/bin"))
      install(TARGETS ${target} LIBRARY DESTINATION ${KM_PROGRAM_DIR} NAMELINK_SKIP)
      add_dependencies(km_programs ${target})
    endif()
  endforeach()
endfunction()
