# Received bytes through the message factory's LoadMessage.
orvel_add_fuzz(load_message LIBS orvel_command)
