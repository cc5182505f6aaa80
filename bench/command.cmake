# Command wrapper and confirmation: save and load as a ratio to memcpy of the same bytes.
orvel_add_bench(command SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/CommandMessagesBench.cpp LIBS orvel_command)
