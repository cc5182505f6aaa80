# File-transfer, blank-screen and web-filter messages over outside bytes.
orvel_add_fuzz(transfer_and_blank_screen LIBS orvel_command)
