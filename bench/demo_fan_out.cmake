# Demo fan-out to 1 to 60 loopback viewers, against raw socket writes of the
# same bytes; the whole frame at 1920 x 1080 to 30 viewers against its ideal;
# the teacher's memory with one stalled viewer (for a second in the test run).
orvel_add_bench(demo_fan_out SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoFanOutBench.cpp LIBS orvel_command orvel_student_sim
  RUN_ENVIRONMENT ORVEL_BENCH_STALL_SECONDS=1)
