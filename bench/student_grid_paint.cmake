# A students grid of 60 tiles at 300 x 180: a frame of 60 new 300 x 180 JPEG
# thumbnails and its paint, as a ratio to decoding the same 60 JPEGs alone;
# the full repaint after they changed, as a ratio to 60 plain picture copies.
orvel_add_bench(student_grid_paint SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StudentGridPaintBench.cpp
  LIBS OrvelTilesControl PkgConfig::UI_TURBOJPEG Qt6::Widgets)
