# GoogleTest for a cross build: the target has no GoogleTest package, so Debian's GoogleTest
# source (libgtest-dev, /usr/src/googletest) is built with the cross compiler inside this build
# tree, once; later builds of the same tree reuse it.
set(TICKPLAY_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree built for the target")
if(NOT EXISTS ${TICKPLAY_GTEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest source not found at ${TICKPLAY_GTEST_SOURCE} (Debian: libgtest-dev)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${TICKPLAY_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# GoogleTest's own build defines the GTest::gtest, GTest::gtest_main and GTest::gmock aliases.
