# Blank-screen messages: save and load of the text and image command blocks,
# as a ratio to memcpy of the same bytes.
orvel_add_bench(blank_screen_messages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/BlankScreenMessagesBench.cpp LIBS orvel_command)
