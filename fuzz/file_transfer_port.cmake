# The file-transfer port: frames cut from a peer's byte stream, handshakes and
# chunk messages written into a folder.
orvel_add_fuzz(file_transfer_port LIBS orvel_command)
