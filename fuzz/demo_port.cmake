# The demo port: hello and packet framing by the length word, and the packets
# a showcase reads (geometry, tiles, pointer, frame end).
orvel_add_fuzz(demo_port LIBS orvel_command)
