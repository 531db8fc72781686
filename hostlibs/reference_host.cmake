# The reference host's libraries in one shared library, libsreqhost.so: the
# SQLite and PostgreSQL record stores, the terminal services and the POSIX platform calls. A
# host program links it and then dlopen()s the module, whose host functions
# resolve from it.
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)

# The capability formulas on their own, for programs that pair them with
# another record store (the differential test beside the test host).
add_library(sreqhost_capability OBJECT services/capability_indices.cpp)
target_include_directories(sreqhost_capability PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/services)

add_library(sreqhost SHARED
  platform_posix.cpp
  store_common/kept_error.cpp
  sqlite_store/column_maps.cpp
  sqlite_store/query_translation.cpp
  sqlite_store/store_connection.cpp
  sqlite_store/store_open.cpp
  sqlite_store/store_names.cpp
  sqlite_store/store_creation.cpp
  sqlite_store/store_writer.cpp
  sqlite_store/value_parsing.cpp
  sqlite_store/csv_reader.cpp
  sqlite_store/csv_import.cpp
  sqlite_store/import_rules.cpp
  sqlite_store/record_queries.cpp
  sqlite_store/limit_sets.cpp
  sqlite_store/selection.cpp
  pg_store/pg_uri.cpp
  pg_store/pg_connection.cpp
  pg_store/pg_schema.cpp
  pg_store/pg_writer.cpp
  pg_store/item_ahead.cpp
  pg_store/pg_queries.cpp
  pg_store/pg_names.cpp
  services/stats_engine.cpp
  services/trace_sink.cpp
  services/ui_shell.cpp
  services/clock.cpp
  services/iso_time.cpp
  $<TARGET_OBJECTS:sreqhost_capability>)
target_include_directories(sreqhost
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/host
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/store_common ${CMAKE_CURRENT_SOURCE_DIR}/sqlite_store
          ${CMAKE_CURRENT_SOURCE_DIR}/pg_store
          ${CMAKE_CURRENT_SOURCE_DIR}/services
          ${PROJECT_SOURCE_DIR}/engine ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(sreqhost PRIVATE SQLite::SQLite3 PostgreSQL::PostgreSQL)
target_link_options(sreqhost PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/sreqhost.map)
set_property(TARGET sreqhost APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sreqhost.map)
install(TARGETS sreqhost LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
