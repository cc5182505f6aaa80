# One discovery tick with 500 unconnected students as a ratio to raw UDP sends
# of the same datagrams.
orvel_add_bench(discovery_engine SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DiscoveryEngineBench.cpp LIBS orvel_command)
