# The controller's classroom queue under a class of 200 students: frames from
# push to the application's sink against a plain queue, and a storm of joins.
orvel_add_bench(teacher_controller SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/TeacherControllerBench.cpp LIBS orvel_command)
