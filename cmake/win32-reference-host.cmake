# The reference host for 32-bit Windows, from the same sources as on Linux:
#
#   sreqhost.dll      the reference host's libraries in one DLL: the SQLite
#                     record store, the services and their C++ interface
#                     (hostlibs/); every symbol exported, the __stdcall host
#                     functions under their undecorated names
#   RecordStore.dll, UiShell.dll, StatsEngine.dll, TraceSink.dll, Clock.dll
#                     the host's DLL names: each forwards the functions its
#                     exports/imports/<name>.def names to sreqhost.dll, so the
#                     module binds to them as it binds in the host application
#   sreq-report.exe   the command line (tools/sreq-report/), 32-bit and
#                     large-address-aware, loading tovSReqCompliance.dll from
#                     its own folder
#
# Included from the top CMakeLists.txt after cmake/win32-module.cmake.
include(${CMAKE_CURRENT_LIST_DIR}/sqlite-amalgamation.cmake)
# zlib from Debian's libz-mingw-w64-dev, linked in: no zlib1.dll to ship.
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

# The host libraries without what has no Windows build: the POSIX platform
# calls (kernel32 and user32 are the real ones here) and the PostgreSQL store
# (no PostgreSQL client for mingw): hostlibs/windows/no_server_store.cpp is
# its kind of store there.
set(win32_host_sources ${TOVSREQ_STORE_COMMON_SOURCES} ${TOVSREQ_REFERENCE_HOST_SOURCES} ${TOVSREQ_CAPABILITY_SOURCES})
list(FILTER win32_host_sources EXCLUDE REGEX "/hostlibs/(pg_store/|platform_posix\\.cpp)")
set(win32_host_seams ${PROJECT_SOURCE_DIR}/hostlibs/windows/module_allocations.cpp
  ${PROJECT_SOURCE_DIR}/hostlibs/windows/no_server_store.cpp ${PROJECT_SOURCE_DIR}/hostlibs/windows/wide_text.cpp)
add_library(sreqhost SHARED ${win32_host_sources} ${win32_host_seams})
set_target_properties(sreqhost PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
file(GLOB hostlib_folders LIST_DIRECTORIES true ${PROJECT_SOURCE_DIR}/hostlibs/*)
list(FILTER hostlib_folders EXCLUDE REGEX "/pg_store$")
foreach(folder ${hostlib_folders})
  if(IS_DIRECTORY ${folder})
    target_include_directories(sreqhost PRIVATE ${folder})
  endif()
endforeach()
# Of pg_store/ only the header of its kind of store (pg_kind.h) is read.
target_include_directories(sreqhost PUBLIC ${PROJECT_SOURCE_DIR}/hostlibs ${PROJECT_SOURCE_DIR}/host
  PRIVATE ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/hostlibs/pg_store)
target_link_libraries(sreqhost PRIVATE sqlite3_amalgamation user32 kernel32)
tovsreq_export_every_symbol(sreqhost)

# The five host DLLs, forwarding to sreqhost.dll.
tovsreq_add_host_forwarders(sreqhost host_ ${PROJECT_SOURCE_DIR}/hostlibs/windows/forwarder/forwarder.c
  TOVSREQ_REFERENCE_HOST_DLLS)

# The command line, as on Linux but over sreqhost.dll; the POSIX file system
# and signal handling replaced by Windows' (tools/sreq-report/windows/).
set(win32_command_line_sources ${TOVSREQ_COMMAND_LINE_SOURCES})
set(win32_tools ${PROJECT_SOURCE_DIR}/tools/sreq-report/windows)
list(TRANSFORM win32_command_line_sources REPLACE "/sreq-report/(file_system|signal_cleanup)\\.cpp$"
  "/sreq-report/windows/\\1.cpp")
add_library(sreqreport STATIC ${win32_command_line_sources})
target_include_directories(sreqreport PUBLIC ${PROJECT_SOURCE_DIR}/tools/sreq-report ${win32_tools}
  ${PROJECT_SOURCE_DIR}/hostlibs/windows ${PROJECT_SOURCE_DIR}/include)
include(${PROJECT_SOURCE_DIR}/cmake/page_assets.cmake)
tovsreq_add_page_assets(sreqreport)
# The engine's host calls (explain runs the count itself) bind, as the
# module's do, to the host's five DLLs, through the import libraries the
# module links (cmake/win32-module.cmake); the rest of the reference host's
# interface comes from sreqhost.dll.
target_link_libraries(sreqreport PUBLIC tovengine_archive ${TOVSREQ_HOST_IMPORT_LIBS} sreqhost ZLIB::ZLIB
  user32 kernel32)
add_dependencies(sreqreport host_import_libs)
target_compile_definitions(sreqreport PRIVATE SREQ_REPORT_VERSION="${PROJECT_VERSION}")

add_executable(sreq-report ${PROJECT_SOURCE_DIR}/tools/sreq-report/main.cpp
  ${PROJECT_SOURCE_DIR}/tools/sreq-report/windows/sreq-report.rc)
target_link_libraries(sreq-report PRIVATE sreqreport)
# Up to 4 GB of address space under 64-bit Windows instead of 2 GB.
target_link_options(sreq-report PRIVATE -Wl,--large-address-aware -municode)
# Building the program builds everything it loads.
add_dependencies(sreq-report tovsreqcompliance ${TOVSREQ_REFERENCE_HOST_DLLS})

# The plant's time zones read the zone files of Debian's tzdata, shipped in
# bin/zoneinfo/ beside the program: the zones with every alias as a file of
# its own (a zip holds no links), without the posix/ and right/ copies.
set(TOVSREQ_ZONE_FILES /usr/share/zoneinfo CACHE PATH "the compiled zone files (tzdata) the Windows program ships")
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/bin/zoneinfo/zone1970.tab
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${CMAKE_BINARY_DIR}/bin/zoneinfo
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/zoneinfo
  COMMAND tar -C ${TOVSREQ_ZONE_FILES} --exclude=./posix --exclude=./right --exclude=./localtime -chf - . |
    tar -C ${CMAKE_BINARY_DIR}/bin/zoneinfo -xf -
  DEPENDS ${TOVSREQ_ZONE_FILES}/zone1970.tab
  COMMENT "Zone files for the Windows program")
add_custom_target(win32_zone_files ALL DEPENDS ${CMAKE_BINARY_DIR}/bin/zoneinfo/zone1970.tab)
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/zoneinfo DESTINATION ${CMAKE_INSTALL_BINDIR})

# What the zip holds (cpack -G ZIP): in bin/ the program beside the module
# and the host DLLs; the README, the guides (docs/) and the example plant; the
# module's header and import library for a host's developers. Stripped.
install(TARGETS sreq-report sreqhost ${TOVSREQ_REFERENCE_HOST_DLLS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION .)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/plant DESTINATION examples)
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME sreq-report)
set(CPACK_SYSTEM_NAME win32)
set(CPACK_PACKAGE_FILE_NAME sreq-report-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_STRIP_FILES ON)
include(CPack)

# sreq-report.exe under wine against the Linux program of the Linux build in
# TOVSREQ_LINUX_BUILD_DIR (its sreq-report and plant-store). The zip's case
# wants the package made first (cpack -G ZIP, as scripts/ci-windows.sh does).
if(TOVSREQ_TESTS AND TOVSREQ_LINUX_BUILD_DIR)
  # Presses Ctrl-C in the console of a program running a report (the
  # console_ctrl_c case, which runs it on a terminal of its own).
  add_executable(console_interrupt ${PROJECT_SOURCE_DIR}/tests-win32/reference_host/console_interrupt.cpp)
  set_target_properties(console_interrupt PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/test-bin)
  target_link_options(console_interrupt PRIVATE -municode)
  target_link_libraries(console_interrupt PRIVATE kernel32)
  add_dependencies(sreq-report console_interrupt)
  # The module's global memory watched and refused in the program's own
  # process (beside the module in bin/).
  include(GoogleTest)
  add_executable(module_allocations_test ${PROJECT_SOURCE_DIR}/tests-win32/reference_host/module_allocations_test.cpp)
  target_link_libraries(module_allocations_test PRIVATE sreqreport gtest gtest_main)
  add_dependencies(module_allocations_test sreq-report)
  gtest_discover_tests(module_allocations_test DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 120)

  foreach(case demo linux_stores windows_import bad_input cancelled_run console_ctrl_c module_binding zip_package)
    add_test(NAME sreq_report_exe_${case}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests-win32/reference_host/sreq_report_exe_test.sh ${case}
        ${TOVSREQ_LINUX_BUILD_DIR}/bin $<TARGET_FILE_DIR:sreq-report> ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh
        ${TOVSREQ_WINEPREFIX} ${MINGW_OBJDUMP} ${PROJECT_SOURCE_DIR})
    set_tests_properties(sreq_report_exe_${case} PROPERTIES TIMEOUT 300)
  endforeach()
endif()
