# Memory storage: writing and reading a typical message's mix of scalars and
# strings, as a ratio to memcpy of the same bytes.
orvel_add_bench(storage SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StorageBench.cpp LIBS orvel_command)
