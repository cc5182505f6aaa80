# Showcase, thumbnail-frame, client-info and live-view messages: save and load
# as a ratio to memcpy.
orvel_add_bench(showcase_messages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ShowcaseMessagesBench.cpp LIBS orvel_command)
