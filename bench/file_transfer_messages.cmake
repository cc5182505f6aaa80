# Transport and file-transfer messages: save and load of a handshake, a full
# 64 KiB file chunk and a progress event, as a ratio to memcpy of the same bytes.
orvel_add_bench(file_transfer_messages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/FileTransferMessagesBench.cpp LIBS orvel_command)
