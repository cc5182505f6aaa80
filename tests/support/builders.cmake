# Builders of session-layer packets, channel user data and token lists. They
# need the command library (which orvel_test_support stays free of) and no
# test framework, so the benchmarks and fuzz targets use them as well.
include_guard(GLOBAL)
find_package(ZLIB REQUIRED)
add_library(orvel_test_builders STATIC ${CMAKE_CURRENT_LIST_DIR}/McsBuilders.cpp)
target_include_directories(orvel_test_builders PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(orvel_test_builders PUBLIC orvel_command ZLIB::ZLIB)
