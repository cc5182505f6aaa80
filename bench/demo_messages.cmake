# Demo messages and screen packets: save and load as a ratio to memcpy.
orvel_add_bench(demo_messages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoMessagesBench.cpp LIBS orvel_command)
