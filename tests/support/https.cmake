# A TLS server, its throw-away certificates and a CONNECT proxy, all on
# loopback, for the tests and benchmarks of HTTP clients. No test framework,
# so the benchmarks use them too.
include_guard(GLOBAL)
find_package(OpenSSL REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(Threads REQUIRED)
add_library(orvel_test_https STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TestCertificates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestHttpsServer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TestConnectProxy.cpp)
target_include_directories(orvel_test_https PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(orvel_test_https PUBLIC OpenSSL::SSL OpenSSL::Crypto Boost::headers Threads::Threads)
