# Settings: one DWORD read through a fresh CTeacherRegSettings, as a ratio to
# open + read + close of the same key file.
orvel_add_bench(settings SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SettingsBench.cpp LIBS OrvelSettings orvel_platform_registry)
