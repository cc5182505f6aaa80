# Session-layer framing and parsing of a mixed stream against memcpy; "XC"
# inflation against raw zlib.
include(${PROJECT_SOURCE_DIR}/tests/support/builders.cmake)
orvel_add_bench(mcs_parser SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/McsParserBench.cpp LIBS orvel_test_builders orvel_command)
