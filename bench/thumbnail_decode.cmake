# A student's 300 x 180 JPEG thumbnail decoded through the UI layer, as a
# ratio to a bare tjDecompress2 into the same picture buffer.
orvel_add_bench(thumbnail_decode SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ThumbnailDecodeBench.cpp
  LIBS OrvelUi PkgConfig::UI_TURBOJPEG Qt6::Gui)
