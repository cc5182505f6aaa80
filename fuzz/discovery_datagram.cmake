# Datagrams through the discovery engine's receive path.
orvel_add_fuzz(discovery_datagram LIBS orvel_command)
