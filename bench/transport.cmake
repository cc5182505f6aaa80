# Framed messages per second between two transport engines, as a ratio to the
# TCP socket carrying the same bytes.
orvel_add_bench(transport SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TransportBench.cpp LIBS orvel_command)
