# A student's thumbnail bytes as a student tile hands them to its decoding.
orvel_add_fuzz(tile_thumbnail LIBS OrvelTilesControl)
