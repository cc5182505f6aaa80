# A received showcase: geometry, tiles and region from outside bytes.
orvel_add_fuzz(showcase_assembler LIBS orvel_command)
