# Demo fan-out to 1 to 60 loopback viewers, against raw socket writes of the
# same bytes.
orvel_add_bench(demo_fan_out SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DemoFanOutBench.cpp LIBS orvel_command)
