# Discovery datagrams.
orvel_add_fuzz(mcs_discovery LIBS orvel_command)
