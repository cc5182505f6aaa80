# The product version, as the programs tell it: major.minor from the
# project, then the build number (ORVEL_BUILD_NUMBER, 0 by default) and 0.
orvel_version() {
  local top version
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  version=$(sed -n 's/^project(OrvelTeacher VERSION \([0-9]*\)\.\([0-9]*\).*/\1.\2/p' "$top/CMakeLists.txt")
  echo "$version.${ORVEL_BUILD_NUMBER:-0}.0"
}
