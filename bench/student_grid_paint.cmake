# A full repaint of a students grid of 60 tiles at 300 x 180, each with a new
# 300 x 180 JPEG thumbnail, as a ratio to decoding the same 60 JPEGs alone.
orvel_add_bench(student_grid_paint SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StudentGridPaintBench.cpp
  ${PROJECT_SOURCE_DIR}/common/image/OrvelMemoryBuffer.cpp
  LIBS OrvelTilesControl PkgConfig::UI_TURBOJPEG Qt6::Widgets)
