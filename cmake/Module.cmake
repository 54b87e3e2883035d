# Shared helpers for module targets.

set(INKFOLD_SHARED_DIR "${PROJECT_SOURCE_DIR}/../shared" CACHE PATH
    "Shared benchmark and conformance data; tests that need it skip when it is absent")

function(inkfold_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wmissing-declarations)
  if(INKFOLD_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# inkfold_module(<name> SOURCES ... [PUBLIC ...] [PRIVATE ...]
#                [TESTS ...] [TEST_LIBS ...])
# Adds the library inkfold_<name> and, with tests on, <name>_test registered with CTest.
function(inkfold_module name)
  cmake_parse_arguments(A "" "" "SOURCES;PUBLIC;PRIVATE;TESTS;TEST_LIBS" ${ARGN})
  add_library(inkfold_${name} STATIC ${A_SOURCES})
  target_include_directories(inkfold_${name} PUBLIC "${PROJECT_SOURCE_DIR}/src")
  target_link_libraries(inkfold_${name} PUBLIC ${A_PUBLIC} PRIVATE ${A_PRIVATE})
  inkfold_warnings(inkfold_${name})
  if(INKFOLD_TESTS AND A_TESTS)
    add_executable(${name}_test ${A_TESTS})
    target_link_libraries(${name}_test PRIVATE inkfold_${name} ${A_TEST_LIBS}
                          GTest::gmock GTest::gtest_main Threads::Threads)
    target_compile_definitions(${name}_test PRIVATE
      INKFOLD_SHARED_DIR="${INKFOLD_SHARED_DIR}"
      INKFOLD_TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    inkfold_warnings(${name}_test)
    gtest_discover_tests(${name}_test DISCOVERY_MODE PRE_TEST
                         WORKING_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
endfunction()

# inkfold_beside_svg_helper(<target>)
# A program that draws SVGs looks for inkfold-svg in its own folder: builds the
# helper first and links it into the target's folder.
function(inkfold_beside_svg_helper target)
  add_dependencies(${target} inkfold-svg)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink "$<TARGET_FILE:inkfold-svg>"
            "$<TARGET_FILE_DIR:${target}>/inkfold-svg"
    VERBATIM)
endfunction()
