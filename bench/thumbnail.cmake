# Thumbnail fan-in from many students: latency from last byte to the listener,
# against a plain epoll reader of the same frames, and memory per connection.
orvel_add_bench(thumbnail SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ThumbnailBench.cpp LIBS orvel_command)
