# CLI11 (command lines) and nlohmann-json (JSON) come from Debian's
# libcli11-dev and nlohmann-json3-dev. Both are header-only, so the MinGW
# cross build uses the same headers. Their include directory is /usr/include
# itself, which must not reach the cross compiler (the host's C library
# headers would shadow MinGW's), so each package's own header folder is
# linked into the build tree and the targets below point there instead.
#   tarnbeck_cli11  -> #include <CLI/CLI.hpp>
#   tarnbeck_json   -> #include <nlohmann/json.hpp>

# The packages' config files live on the host, outside the cross build's
# find root.
find_package(CLI11 CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)
find_package(nlohmann_json CONFIG REQUIRED NO_CMAKE_FIND_ROOT_PATH)

set(TARNBECK_HEADER_ONLY_DIR ${CMAKE_BINARY_DIR}/header-only)

# Links <package include dir>/<folder> to header-only/<folder>.
function(tarnbeck_stage_header_folder imported folder)
  get_target_property(dirs ${imported} INTERFACE_INCLUDE_DIRECTORIES)
  foreach(dir IN LISTS dirs)
    if(EXISTS ${dir}/${folder})
      file(MAKE_DIRECTORY ${TARNBECK_HEADER_ONLY_DIR})
      file(CREATE_LINK ${dir}/${folder} ${TARNBECK_HEADER_ONLY_DIR}/${folder} SYMBOLIC)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${imported}: no ${folder}/ under ${dirs}")
endfunction()

tarnbeck_stage_header_folder(CLI11::CLI11 CLI)
tarnbeck_stage_header_folder(nlohmann_json::nlohmann_json nlohmann)

add_library(tarnbeck_cli11 INTERFACE)
target_include_directories(tarnbeck_cli11 SYSTEM INTERFACE ${TARNBECK_HEADER_ONLY_DIR})
add_library(tarnbeck_json INTERFACE)
target_include_directories(tarnbeck_json SYSTEM INTERFACE ${TARNBECK_HEADER_ONLY_DIR})
