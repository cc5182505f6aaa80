# Web-filter messages: save and load of the two-byte start command, as a
# ratio to memcpy of the same bytes.
orvel_add_bench(web_filter_messages SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/WebFilterMessagesBench.cpp LIBS orvel_command)
