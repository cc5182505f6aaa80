# A live-view frame from the post of its record until its window painted it,
# four windows at ten frames a second, as a ratio to decoding the JPEG alone.
orvel_add_bench(live_view SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LiveViewBench.cpp
  LIBS OrvelDisplayFeatures orvel_common_image orvel_common_thread PkgConfig::UI_TURBOJPEG)
