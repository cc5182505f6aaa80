# Remote-control messages: save and load as a ratio to memcpy.
orvel_add_bench(remote_control_messages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RemoteControlMessagesBench.cpp
  LIBS orvel_command)
