# The store targets: the reference host's SQLite record store compiled here
# with the fuzzer's instrumentation (SQLite itself is the system library).
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)
add_library(fuzz_store STATIC ${TOVSREQ_REFERENCE_HOST_SOURCES} ${TOVSREQ_STORE_COMMON_SOURCES}
  ${TOVSREQ_CAPABILITY_SOURCES} ${TOVSREQ_TEST_SUPPORT_SOURCES}
  store_fixture.cpp query_oracle.cpp query_case.cpp import_case.cpp)
target_include_directories(fuzz_store PUBLIC
  ${ROOT}/hostlibs ${ROOT}/hostlibs/store_api ${ROOT}/hostlibs/store_common ${ROOT}/hostlibs/sqlite_store ${ROOT}/hostlibs/pg_store
  ${ROOT}/hostlibs/services
  ${ROOT}/include ${ROOT}/host ${ROOT}/tests/support ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(fuzz_store PUBLIC SQLite::SQLite3 PostgreSQL::PostgreSQL)
target_compile_options(fuzz_store PRIVATE ${FUZZ_COVERAGE})

foreach(target query_fuzzer import_fuzzer)
  add_executable(${target} ${target}.cpp)
  target_link_libraries(${target} PRIVATE fuzz_store)
  target_link_options(${target} PRIVATE -fsanitize=fuzzer)
endforeach()

# The whole report path of sreq-report on damaged and foreign store files:
# the command line's library, the store above, and the module as a shared
# library loaded with dlopen, its host functions resolved from the fuzzer.
add_library(fuzz_module SHARED ${TOVSREQ_ENGINE_SOURCES})
target_include_directories(fuzz_module PRIVATE ${ROOT}/include ${ROOT}/host ${ROOT}/observed_count ${ROOT}/engine)
target_link_options(fuzz_module PRIVATE -Wl,--version-script=${ROOT}/exports/exports.map)
# The program explains rows with the engine's own count, so the engine is
# linked into it too (without the exports, which stay the module's); the
# command line sees only the observed count's header, as in the main build.
set(tool_engine_sources ${TOVSREQ_ENGINE_SOURCES})
list(FILTER tool_engine_sources EXCLUDE REGEX "/exports/")
add_library(fuzz_tool_engine STATIC ${tool_engine_sources})
target_include_directories(fuzz_tool_engine PUBLIC ${ROOT}/include ${ROOT}/host ${ROOT}/observed_count
  PRIVATE ${ROOT}/engine)
target_link_libraries(fuzz_tool_engine PRIVATE fuzz_store)
target_compile_options(fuzz_tool_engine PRIVATE ${FUZZ_COVERAGE})
find_package(ZLIB REQUIRED)
add_library(fuzz_command_line STATIC ${TOVSREQ_COMMAND_LINE_SOURCES})
target_include_directories(fuzz_command_line PUBLIC ${ROOT}/tools/sreq-report)
include(${ROOT}/cmake/page_assets.cmake)
tovsreq_add_page_assets(fuzz_command_line)
target_link_libraries(fuzz_command_line PUBLIC fuzz_tool_engine fuzz_store ZLIB::ZLIB ${CMAKE_DL_LIBS})
target_compile_options(fuzz_command_line PRIVATE ${FUZZ_COVERAGE})
target_compile_definitions(fuzz_command_line PRIVATE SREQ_REPORT_VERSION="fuzz" SREQ_REPORT_LIBDIR_FROM_BINDIR="../lib")
add_executable(store_file_fuzzer store_file_fuzzer.cpp store_file_case.cpp)
target_link_libraries(store_file_fuzzer PRIVATE fuzz_command_line)
target_compile_options(store_file_fuzzer PRIVATE ${FUZZ_COVERAGE})
target_compile_definitions(store_file_fuzzer PRIVATE STORE_FILE_FUZZ_MODULE="$<TARGET_FILE:fuzz_module>")
# Every host function is kept in the program and exported for the module,
# including those the program itself never calls.
set_target_properties(store_file_fuzzer PROPERTIES ENABLE_EXPORTS ON)
include(${ROOT}/cmake/host_functions.cmake)
foreach(function ${TOVSREQ_HOST_FUNCTIONS})
  target_link_options(store_file_fuzzer PRIVATE -Wl,--undefined=${function})
endforeach()
target_link_options(store_file_fuzzer PRIVATE -fsanitize=fuzzer)
add_dependencies(store_file_fuzzer fuzz_module)
