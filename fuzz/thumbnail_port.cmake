# The thumbnail port: framing by the length word and the frame messages.
orvel_add_fuzz(thumbnail_port LIBS orvel_command)
