# TCP socket throughput and accept rate as ratios to raw blocking sockets;
# resident memory per idle accepted connection.
orvel_add_bench(network SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/NetworkBench.cpp LIBS orvel_command)
