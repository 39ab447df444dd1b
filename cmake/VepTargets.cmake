# Every top folder is one static library made of all the .cpp files below it,
# so new files need no edit here.
function(vep_library name)
  cmake_parse_arguments(V "" "" "DIRS;EXCLUDE;LIBS" ${ARGN})
  set(srcs)
  foreach(d IN LISTS V_DIRS)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${d}/*.cpp")
    list(APPEND srcs ${found})
  endforeach()
  foreach(e IN LISTS V_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${e}")
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${V_LIBS})
endfunction()

# One GoogleTest program from the .cpp files in tests/<dir>, then the libraries it links.
# EXCLUDE drops the files matching any of its patterns; ONLY keeps just those matching one of its.
# LABELS tags every test of the program, so that `ctest -L <label>` runs that area alone.
function(vep_test_program name dir)
  cmake_parse_arguments(V "" "" "EXCLUDE;ONLY;LABELS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${dir}/*.cpp")
  foreach(e IN LISTS V_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${e}")
  endforeach()
  if(V_ONLY)
    list(JOIN V_ONLY "|" only)
    list(FILTER srcs INCLUDE REGEX "${only}")
  endif()
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${V_UNPARSED_ARGUMENTS} vep_testsupport GTest::gtest GTest::gmock GTest::gtest_main)
  # GCC 12 at -O2 warns about byte vectors built from brace lists (the test fixtures' way of writing
  # file bytes): it sees past the end of the inlined copy that the vector itself sized. Only the
  # optimised builds see it, and only in test code; the library is not exempt.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${name} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-maybe-uninitialized>)
  endif()
  # In the sanitizer build the library is optimised (-O1) so that the tests run fast; the tests' own
  # sources, mostly assertions and fixtures, take most of the build's time at that level and little of
  # the run's, so they are built with only the optimisations that keep compiling cheap.
  target_compile_options(${name} PRIVATE $<$<CONFIG:Debug>:-Og>)
  # Every test runs in a process of its own, and a position-independent test program spends a third of its
  # start relocating the sanitizers' tables (over a million pointers in the largest). Linked at a fixed
  # address it needs none of that: its objects stay position-independent, so the toolkit's libraries
  # are reached as they expect.
  target_link_options(${name} PRIVATE -no-pie)
  vep_discover_tests(${name} LABELS ${V_LABELS} ENVIRONMENT QT_QPA_PLATFORM=offscreen)
endfunction()

# Registers the GoogleTest cases of a program with ctest, each with the program's labels and environment.
# Discovery runs when the tests run (the program lists its cases then). gtest_discover_tests flattens
# list-valued properties into its own argument list, so a second label or a second variable would be
# read as a property name of its own; the properties are therefore set by a file of ours that ctest
# includes after the discovered cases.
function(vep_discover_tests name)
  cmake_parse_arguments(V "" "" "LABELS;ENVIRONMENT" ${ARGN})
  # Listing the tests of a large sanitizer build can take longer than the default 5 s on a busy machine.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120)
  set(environment ${V_ENVIRONMENT} ASAN_OPTIONS=detect_leaks=1
      TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/tsan.supp)
  set(properties "${CMAKE_CURRENT_BINARY_DIR}/${name}_properties.cmake")
  file(GENERATE OUTPUT "${properties}" CONTENT
"foreach(test IN LISTS ${name}_TESTS)
  set_tests_properties(\"\${test}\" PROPERTIES LABELS [==[${V_LABELS}]==] ENVIRONMENT [==[${environment}]==])
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${properties}")
endfunction()
