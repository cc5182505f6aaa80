# The worst student JPEG the scan limit still takes, decoded through the UI
# layer, as a ratio to an honest progressive picture of the same sides.
orvel_add_bench(jpeg_scan_limit SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/JpegScanLimitBench.cpp
  LIBS OrvelUi orvel_student_sim PkgConfig::UI_TURBOJPEG Qt6::Gui)
