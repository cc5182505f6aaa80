# A student's thumbnail from its socket to its tile repainted in the whole
# teacher application (offscreen), 200 students at one thumbnail a second,
# p50 and p99 against a plain socket reader that decodes the same frames; it
# fails (status 1) unless every tile is in view and painted.
orvel_add_bench(thumbnail_to_tile OWN_MAIN LONG SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ThumbnailToTileBench.cpp
  LIBS orvel_teacher_app orvel_teacher_bridge orvel_command orvel_student_sim PkgConfig::UI_TURBOJPEG Qt6::Widgets)
add_dependencies(bench_thumbnail_to_tile OrvelTeacherResEn)
target_compile_definitions(bench_thumbnail_to_tile PRIVATE ORVEL_PROGRAM_DIR="${CMAKE_RUNTIME_OUTPUT_DIRECTORY}")
