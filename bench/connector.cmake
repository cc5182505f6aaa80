# A classroom command to 200 simulated students through the class connector,
# confirmations included, as a ratio to 200 raw writes of the same bytes.
orvel_add_bench(class_connector SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ClassConnectorBench.cpp
  LIBS orvel_test_builders orvel_command orvel_student_sim)
