# Latency of a usage hit's hand-off while the collection service stalls,
# against a plain mutex and condition-variable queue handing a job to a worker.
include(${PROJECT_SOURCE_DIR}/tests/support/https.cmake)
orvel_add_bench(analytics SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/AnalyticsBench.cpp LIBS orvel_test_https orvel_command)
