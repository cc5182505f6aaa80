# A student's thumbnail bytes as a student tile hands them to its decoding.
orvel_add_fuzz(tile_thumbnail LIBS OrvelTilesControl)
target_sources(fuzz_tile_thumbnail PRIVATE ${PROJECT_SOURCE_DIR}/common/image/OrvelMemoryBuffer.cpp)
