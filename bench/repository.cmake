orvel_add_bench(repository LONG SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/RepositoryBench.cpp LIBS orvel_command)
