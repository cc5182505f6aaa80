# The legacy client-information token list.
orvel_add_fuzz(mcs_token LIBS orvel_command)
