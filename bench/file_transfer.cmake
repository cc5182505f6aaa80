# Files through the file-transfer engine on loopback against a plain loopback
# copy and a plain sequential write of the same bytes.
orvel_add_bench(file_transfer LONG SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FileTransferBench.cpp LIBS orvel_command orvel_student_sim)
