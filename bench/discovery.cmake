# Discovery messages: save and load as a ratio to memcpy of the same bytes.
orvel_add_bench(discovery SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DiscoveryMessagesBench.cpp LIBS orvel_command)
