# The source lists of the libraries that more than one build uses: the
# top-level build, the Windows test host and the fuzz build (a project of its
# own) all take them from here.
get_filename_component(TOVSREQ_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# The engine and the thin exported functions: the module.
set(TOVSREQ_ENGINE_SOURCES
  ${TOVSREQ_ROOT}/engine/handle_buffer.cpp
  ${TOVSREQ_ROOT}/engine/module_state.cpp
  ${TOVSREQ_ROOT}/engine/result_store.cpp
  ${TOVSREQ_ROOT}/engine/report_run.cpp
  ${TOVSREQ_ROOT}/engine/item_processing.cpp
  ${TOVSREQ_ROOT}/engine/compliance_count.cpp
  ${TOVSREQ_ROOT}/engine/value_statistics.cpp
  ${TOVSREQ_ROOT}/engine/summaries.cpp
  ${TOVSREQ_ROOT}/engine/filter_lists.cpp
  ${TOVSREQ_ROOT}/exports/exports.cpp)

# The test host: doubles of every host library.
set(TOVSREQ_TESTHOST_SOURCES
  ${TOVSREQ_ROOT}/tests/testhost/record_store_double.cpp
  ${TOVSREQ_ROOT}/tests/testhost/services_double.cpp
  ${TOVSREQ_ROOT}/tests/testhost/allocator_double.cpp
  ${TOVSREQ_ROOT}/tests/testhost/builders.cpp)

# What tests, fuzz targets and benchmarks share: loading the built module,
# the checks of a run's rows and the byte reader the fuzz inputs are decoded
# with.
set(TOVSREQ_MODULE_LOADER_SOURCES ${TOVSREQ_ROOT}/tests/support/module_exports.cpp)
set(TOVSREQ_TEST_SUPPORT_SOURCES
  ${TOVSREQ_MODULE_LOADER_SOURCES}
  ${TOVSREQ_ROOT}/tests/support/row_checks.cpp
  ${TOVSREQ_ROOT}/tests/support/byte_reader.cpp)

# A whole report decoded from fuzz input and run against the test host, with
# its checks: the report fuzz target and the regression tests of its inputs.
set(TOVSREQ_REPORT_CASE_SOURCES
  ${TOVSREQ_ROOT}/tests/support/report_input.cpp
  ${TOVSREQ_ROOT}/tests/support/report_case.cpp)

# What any record store shares, whatever its backend: the column maps, value
# parsing and import rules, the CSV reader, the translation of conditions,
# query shapes, reading ahead (on the report's thread and on a worker) and
# the kept errors.
set(TOVSREQ_STORE_COMMON_SOURCES
  ${TOVSREQ_ROOT}/hostlibs/store_common/column_maps.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/csv_reader.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/import_log_schema.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/import_rules.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/item_ahead.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/items_ahead_worker.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/kept_error.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/limit_versions.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/query_shape.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/query_translation.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/read_ahead.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/sha256.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_common/value_parsing.cpp)

# The host functions and the store API over the backends, written once:
# the one registry of open stores and the choice of a backend by --db.
set(TOVSREQ_STORE_API_SOURCES
  ${TOVSREQ_ROOT}/hostlibs/store_api/csv_import.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/import_checks.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/import_log.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/limit_sets.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/record_queries.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/selection.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/store_check.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/store_access.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/store_handles.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/store_kinds.cpp
  ${TOVSREQ_ROOT}/hostlibs/store_api/store_writer.cpp)

# The backends, one folder each.
set(TOVSREQ_SQLITE_STORE_SOURCES
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/item_batches.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/record_queries.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/record_serialisation.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/sqlite_kind.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/sqlite_writer.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/store_connection.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/store_creation.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/store_names.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/store_recovery.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/store_settings.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/stored_limits.cpp
  ${TOVSREQ_ROOT}/hostlibs/sqlite_store/table_shapes.cpp)
set(TOVSREQ_PG_STORE_SOURCES
  ${TOVSREQ_ROOT}/hostlibs/pg_store/pg_connection.cpp
  ${TOVSREQ_ROOT}/hostlibs/pg_store/pg_kind.cpp
  ${TOVSREQ_ROOT}/hostlibs/pg_store/pg_names.cpp
  ${TOVSREQ_ROOT}/hostlibs/pg_store/pg_queries.cpp
  ${TOVSREQ_ROOT}/hostlibs/pg_store/pg_schema.cpp
  ${TOVSREQ_ROOT}/hostlibs/pg_store/pg_uri.cpp
  ${TOVSREQ_ROOT}/hostlibs/pg_store/pg_writer.cpp)

# The reference host's libraries beside the shared store parts: the store
# API, the backends, the terminal services and the POSIX platform calls.
set(TOVSREQ_REFERENCE_HOST_SOURCES
  ${TOVSREQ_ROOT}/hostlibs/platform_posix.cpp
  ${TOVSREQ_ROOT}/hostlibs/host_faults.cpp
  ${TOVSREQ_STORE_API_SOURCES}
  ${TOVSREQ_SQLITE_STORE_SOURCES}
  ${TOVSREQ_PG_STORE_SOURCES}
  ${TOVSREQ_ROOT}/hostlibs/services/stats_engine.cpp
  ${TOVSREQ_ROOT}/hostlibs/services/trace_sink.cpp
  ${TOVSREQ_ROOT}/hostlibs/services/ui_shell.cpp
  ${TOVSREQ_ROOT}/hostlibs/services/clock.cpp
  ${TOVSREQ_ROOT}/hostlibs/services/iso_time.cpp
  ${TOVSREQ_ROOT}/hostlibs/services/time_zone.cpp)

# The capability formulas, also paired with other record stores.
set(TOVSREQ_CAPABILITY_SOURCES ${TOVSREQ_ROOT}/hostlibs/services/capability_indices.cpp)

# The command line's library: everything of sreq-report but main(), shared by
# the program, its unit tests and the store-file fuzz target.
set(TOVSREQ_COMMAND_LINE_SOURCES
  ${TOVSREQ_ROOT}/tools/sreq-report/command_line.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/commands.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/demo_data.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/demo_database.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/display_text.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/explain_rows.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/explanation_output.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/file_system.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/format_csv.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/format_html.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/format_json.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/format_table.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/gzip_base64.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/html_assets.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/help_text.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/module_loader.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/number_format.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/output_file.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/progress_line.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/signal_cleanup.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/report.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/report_causes.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/report_description.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/report_output.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/report_runner.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/row_explanation.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/report_columns.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/row_fields.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/timeline_svg.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/trend.cpp
  ${TOVSREQ_ROOT}/tools/sreq-report/trend_output.cpp)
