# Install layout: one self-contained program directory, as the programs expect
# (they find the kit, libplessa.so and each other beside their own file):
#   <prefix>/lib/tarnbeck/   tarnbeck, qvsim, libplessa.so, the tools, the kit
#   <prefix>/bin/            links to the programs
#   <prefix>/share/applications/tarnbeck.desktop
include(GNUInstallDirs)
set(TARNBECK_PROGRAM_DIR ${CMAKE_INSTALL_LIBDIR}/tarnbeck CACHE STRING
  "Where the program directory goes, relative to the install prefix")

# tarnbeck_install_programs(target ...): the program into the program
# directory and a relative link to it into bin/.
function(tarnbeck_install_programs)
  foreach(target IN LISTS ARGN)
    install(TARGETS ${target} RUNTIME DESTINATION ${TARNBECK_PROGRAM_DIR} LIBRARY DESTINATION ${TARNBECK_PROGRAM_DIR})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      install(CODE "
        set(bin \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        file(MAKE_DIRECTORY \"\${bin}\")
        file(RELATIVE_PATH target \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\"
             \"\${CMAKE_INSTALL_PREFIX}/${TARNBECK_PROGRAM_DIR}/${target}\")
        file(CREATE_LINK \"\${target}\" \"\${bin}/${target}\" SYMBOLIC)")
    endif()
  endforeach()
endfunction()
