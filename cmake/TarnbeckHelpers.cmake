# Small helpers shared by every folder's CMakeLists.txt.

# tarnbeck_expose_folder(target PUBLIC|INTERFACE)
# A library's users see only the library's own folder: the include root it
# publishes is a directory of the build tree holding one link, <folder> ->
# the source folder, so "tool/device/x.h" resolves for the library and its
# dependants while nothing else of the source tree is reachable through it.
function(tarnbeck_expose_folder target scope)
  file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT EXISTS ${root}/${rel})
    file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR} ${root}/${rel} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# tarnbeck_add_gtest(NAME name SOURCES a.cpp ... LIBS lib ... LABELS area [concurrency])
# One GoogleTest executable registered as one CTest test with its labels.
# Tests labelled "concurrency" are collected into the target concurrency_tests,
# which the ThreadSanitizer build builds alone.
function(tarnbeck_add_gtest)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(TARNBECK_FUZZ)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${T_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${T_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(environment "TARNBECK_BIN_DIR=${CMAKE_BINARY_DIR}/bin;TARNBECK_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
  # A build may leave out cases that cannot hold on its host (the Windows
  # build sets TARNBECK_GTEST_SKIP_<name> to a list of Suite.Case names).
  if(TARNBECK_GTEST_SKIP_${T_NAME})
    list(JOIN TARNBECK_GTEST_SKIP_${T_NAME} ":" skipped)
    string(APPEND environment ";GTEST_FILTER=-${skipped}")
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "${environment}")
  if("concurrency" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY TARNBECK_CONCURRENCY_TESTS ${T_NAME})
  endif()
endfunction()

# tarnbeck_add_fuzzer(NAME name SOURCES a.cpp ... LIBS lib ...)
# Built only in the clang fuzz build (TARNBECK_FUZZ=ON); scripts/test runs each
# one briefly with the corpus folder fuzz/corpus/<name> when it exists.
function(tarnbeck_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(NOT TARNBECK_FUZZ)
    return()
  endif()
  add_executable(${F_NAME} ${F_SOURCES})
  target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_include_directories(${F_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${F_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzzers)
  set_property(GLOBAL APPEND PROPERTY TARNBECK_FUZZERS ${F_NAME})
endfunction()

function(tarnbeck_finish_aggregate_targets)
  get_property(conc GLOBAL PROPERTY TARNBECK_CONCURRENCY_TESTS)
  add_custom_target(concurrency_tests)
  if(conc)
    add_dependencies(concurrency_tests ${conc})
  endif()
  get_property(benches GLOBAL PROPERTY TARNBECK_BENCHES)
  add_custom_target(benches)
  if(benches)
    add_dependencies(benches ${benches})
  endif()
  get_property(fuzzers GLOBAL PROPERTY TARNBECK_FUZZERS)
  add_custom_target(fuzzers)
  if(fuzzers)
    add_dependencies(fuzzers ${fuzzers})
  endif()
endfunction()

# tarnbeck_add_bench(NAME name SOURCES a.cpp ... LIBS lib ...)
# A bench program that prints its figures; scripts/bench runs them all.
function(tarnbeck_add_bench)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  if(TARNBECK_FUZZ OR TARNBECK_SANITIZE)
    return()
  endif()
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} Threads::Threads)
  target_include_directories(${B_NAME} PRIVATE ${CMAKE_SOURCE_DIR})
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  set_property(GLOBAL APPEND PROPERTY TARNBECK_BENCHES ${B_NAME})
endfunction()

# A library target made of every .cpp file of the calling folder (not of its
# subfolders): tarnbeck_add_folder_library(NAME name [SHARED] LIBS ...).
function(tarnbeck_add_folder_library)
  cmake_parse_arguments(L "SHARED" "NAME" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(L_SHARED)
    add_library(${L_NAME} SHARED ${sources})
  else()
    add_library(${L_NAME} STATIC ${sources})
  endif()
  tarnbeck_expose_folder(${L_NAME} PUBLIC)
  target_link_libraries(${L_NAME} PUBLIC ${L_LIBS} Threads::Threads)
endfunction()
