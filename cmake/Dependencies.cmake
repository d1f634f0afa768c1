# Every outside library the engine uses, as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(date REQUIRED)
find_package(CURL REQUIRED)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(ZSTD REQUIRED IMPORTED_TARGET libzstd)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)

# Standalone Asio is header-only. Its coroutine frame allocator would pick
# aligned_alloc or operator new by whether the standard library was included
# before Asio's own configuration; one fixed choice keeps every file alike.
add_library(tolm_asio INTERFACE)
target_compile_definitions(tolm_asio INTERFACE ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_DISABLE_STD_ALIGNED_ALLOC)
target_link_libraries(tolm_asio INTERFACE Threads::Threads OpenSSL::SSL OpenSSL::Crypto)

if(TOLM_BUILD_TESTS OR TOLM_BUILD_BENCH)
  find_package(GTest REQUIRED)
endif()
if(TOLM_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
