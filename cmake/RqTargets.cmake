# rq_library(NAME DEPENDS ...): one static library per layer folder, built from
# the .cpp files directly in that folder (programs live in sub-folders).
# A folder without sources yet becomes an interface library, so that the
# layers above can already name it.
function(rq_library name)
  cmake_parse_arguments(ARG "" "" "DEPENDS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${ARG_DEPENDS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${ARG_DEPENDS})
  endif()
endfunction()

# rq_test_suite(NAME FOLDER LIBS ...): one GoogleTest program from every
# .cpp file in tests/FOLDER, each test registered with CTest on its own.
function(rq_test_suite name folder)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  # The source and build trees, for tests that read fixtures or generated
  # files (a test's environment cannot carry two variables through
  # gtest_discover_tests: its PROPERTIES split the list).
  target_compile_definitions(${name} PRIVATE
    RQ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" RQ_BINARY_DIR="${PROJECT_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${ARG_PROPERTIES})
endfunction()
