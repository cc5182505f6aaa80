# Session-layer packets: save and load as a ratio to memcpy of the same bytes.
orvel_add_bench(session SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SessionMessagesBench.cpp LIBS orvel_command)
