# The store targets: the reference host's SQLite record store compiled here
# with the fuzzer's instrumentation (SQLite itself is the system library).
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
add_library(fuzz_store STATIC ${TOVSREQ_REFERENCE_HOST_SOURCES} ${TOVSREQ_STORE_COMMON_SOURCES}
  ${TOVSREQ_CAPABILITY_SOURCES} ${TOVSREQ_TEST_SUPPORT_SOURCES}
  store_fixture.cpp query_oracle.cpp query_case.cpp import_case.cpp)
target_include_directories(fuzz_store PUBLIC
  ${ROOT}/hostlibs ${ROOT}/hostlibs/store_common ${ROOT}/hostlibs/sqlite_store ${ROOT}/hostlibs/pg_store
  ${ROOT}/hostlibs/services
  ${ROOT}/include ${ROOT}/host ${ROOT}/tests/support ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fuzz_store PUBLIC SQLite::SQLite3 PostgreSQL::PostgreSQL)
target_compile_options(fuzz_store PRIVATE ${FUZZ_COVERAGE})

foreach(target query_fuzzer import_fuzzer)
  add_executable(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE fuzz_store)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()
