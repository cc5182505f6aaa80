# A tiles drag's bytes as a drop target reads them.
orvel_add_fuzz(tile_drag_payload LIBS OrvelTilesControl)
