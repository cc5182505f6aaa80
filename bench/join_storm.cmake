# 200 simulated students join a class within one second while two features
# run, through the library's export: until every one holds both commands.
orvel_add_bench(join_storm SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/JoinStormBench.cpp
  LIBS orvel_test_builders orvel_command orvel_student_sim)
