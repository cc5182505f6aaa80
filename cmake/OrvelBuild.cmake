# Compiler set-up shared by every target.

find_program(ORVEL_CCACHE ccache)
if(ORVEL_CCACHE)
  set(CMAKE_C_COMPILER_LAUNCHER ${ORVEL_CCACHE})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${ORVEL_CCACHE})
endif()

add_compile_options(-Wall -Wextra)
if(ORVEL_WERROR)
  add_compile_options(-Werror)
endif()

if(ORVEL_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(ORVEL_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Boost.Asio's handler fences; the thread sanitizer sees the scheduler's locks instead.
    add_compile_options(-Wno-tsan)
  endif()
elseif(NOT ORVEL_SANITIZE STREQUAL "")
  message(FATAL_ERROR "ORVEL_SANITIZE must be empty, address or thread")
endif()

if(ORVEL_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "Fuzz targets need clang")
  endif()
  # Everything is instrumented for coverage; only the fuzz targets link libFuzzer.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Precompiled Boost headers for a target that uses the heavy ones (header is a file under cmake/pch).
function(orvel_boost_pch target header)
  target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/${header})
endfunction()

# A test executable registered with CTest, one per source folder. SERIAL is a
# gtest filter of its tests that run with nothing beside them: tests that
# measure how a flood at wire speed delays the others, which a second flood
# or a busy neighbour would measure instead.
function(orvel_add_test name)
  cmake_parse_arguments(T "" "SERIAL" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE orvel_test_support ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(T_SERIAL)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${T_SERIAL}" PROPERTIES TIMEOUT 300)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 TEST_FILTER "${T_SERIAL}"
      PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()

# Precompiled Qt Widgets headers for the targets that build widgets.
function(orvel_qt_pch target)
  target_precompile_headers(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/pch/qt_widgets_pch.h)
endfunction()
