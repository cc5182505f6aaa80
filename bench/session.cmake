# Session-layer packets: save and load as a ratio to memcpy of the same bytes.
orvel_add_bench(session SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SessionMessagesBench.cpp LIBS orvel_command)
# The session layer over loopback: 200 simulated students binding and joining,
# as a ratio to 200 bare TCP accepts; one send to each of 200 students, as a
# ratio to 200 raw socket writes of the same bytes.
orvel_add_bench(session_layer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SessionBench.cpp LIBS orvel_command orvel_student_sim)
