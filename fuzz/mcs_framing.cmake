# Session-layer stream framing and packet reading.
orvel_add_fuzz(mcs_framing LIBS orvel_command)
