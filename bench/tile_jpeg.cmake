# 64 x 64 tile JPEG encoding through OrvelTile, as a ratio to raw tjCompress2.
orvel_add_bench(tile_jpeg SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TileJpegBench.cpp LIBS orvel_command)
