# The demo's frame: changed tiles of a scripted screen against single-thread
# tjCompress2 per core, an unchanged frame against memcpy, showcase assembly
# against tjDecompress2.
orvel_add_bench(tiles_provider SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TilesProviderBench.cpp LIBS orvel_command)
