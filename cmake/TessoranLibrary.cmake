# tessoran_library(NAME DEPS ...): a static library of the .cpp files directly in src/NAME
# (not its ui/ folder). A folder with no sources yet becomes an interface library.
function(tessoran_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS
       ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp ${CMAKE_SOURCE_DIR}/src/${name}/*.h)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(sources)
    file(GLOB headers CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.h)
    add_library(tessoran_${name} STATIC ${sources} ${headers})
    target_include_directories(tessoran_${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tessoran_${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(tessoran_${name} INTERFACE)
    target_include_directories(tessoran_${name} INTERFACE ${CMAKE_SOURCE_DIR}/src)
    target_link_libraries(tessoran_${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# tessoran_test(NAME LIBS ...): one GoogleTest program of the .cpp files in tests/NAME.
function(tessoran_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${name}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  target_link_libraries(test_${name} PRIVATE ${ARG_LIBS} tessoran_testsupport GTest::gtest GTest::gmock)
  gtest_discover_tests(test_${name}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()
