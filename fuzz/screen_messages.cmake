# The demo, remote-control, showcase, thumbnail and live-view messages over
# outside bytes, and the JPEG decoding of the tiles they carry.
orvel_add_fuzz(screen_messages LIBS orvel_command)
