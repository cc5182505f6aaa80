# Binary storages and the data container over outside bytes.
orvel_add_fuzz(binary_storage LIBS orvel_command)
