# The store targets: the reference host's SQLite record store compiled here
# with the fuzzer's instrumentation (SQLite itself is the system library).
if(NOT EXISTS ${ROOT}/hostlibs/reference_host.h OR NOT EXISTS ${ROOT}/hostlibs/sqlite_store)
  return()
endif()
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
file(GLOB store_sources CONFIGURE_DEPENDS
  ${ROOT}/hostlibs/sqlite_store/*.cpp ${ROOT}/hostlibs/pg_store/*.cpp ${ROOT}/hostlibs/store_common/*.cpp
  ${ROOT}/hostlibs/services/*.cpp)
add_library(fuzz_store STATIC ${store_sources} ${ROOT}/hostlibs/platform_posix.cpp
  byte_reader.cpp row_checks.cpp store_fixture.cpp query_oracle.cpp query_case.cpp import_case.cpp)
target_include_directories(fuzz_store PUBLIC
  ${ROOT}/hostlibs ${ROOT}/hostlibs/store_common ${ROOT}/hostlibs/sqlite_store ${ROOT}/hostlibs/pg_store
  ${ROOT}/hostlibs/services
  ${ROOT}/include ${ROOT}/host ${ROOT}/engine ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fuzz_store PUBLIC SQLite::SQLite3 PostgreSQL::PostgreSQL)
target_compile_options(fuzz_store PRIVATE ${FUZZ_COVERAGE})

foreach(target query_fuzzer import_fuzzer)
  add_executable(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE fuzz_store)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
