orvel_add_fuzz(tree_storage LIBS orvel_command)
