orvel_add_bench(queue SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/QueueBench.cpp LIBS orvel_command)
