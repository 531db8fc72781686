# The 32-bit Windows module, tovSReqCompliance.dll: the engine objects linked
# against import libraries of the host's five DLLs, kernel32, user32 and
# msvcrt, with the four exports of exports/tovSReqCompliance.def.
# Included from the top CMakeLists.txt when cross-compiling for Windows (see
# cmake/mingw-i686.cmake).

if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR "the Windows module is 32-bit: configure with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake")
endif()
if(NOT MINGW_DLLTOOL)
  find_program(MINGW_DLLTOOL NAMES i686-w64-mingw32-dlltool dlltool REQUIRED)
endif()

# The host libraries the module imports from, each described by
# exports/imports/<name>.def (decorated __stdcall names, exported undecorated).
set(TOVSREQ_HOST_DLLS RecordStore UiShell StatsEngine TraceSink Clock)

# Import libraries of the host DLLs. -k: the import library resolves the
# decorated symbol the compiler emits (_QueryRecords@32) to the undecorated
# name the DLL exports (QueryRecords).
set(TOVSREQ_HOST_IMPORT_LIBS "")
foreach(host ${TOVSREQ_HOST_DLLS})
  set(def ${PROJECT_SOURCE_DIR}/exports/imports/${host}.def)
  set(lib ${CMAKE_BINARY_DIR}/host-imports/lib${host}.dll.a)
  add_custom_command(OUTPUT ${lib}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host-imports
    COMMAND ${MINGW_DLLTOOL} -k -d ${def} -l ${lib}
    DEPENDS ${def}
    COMMENT "Import library for ${host}.dll")
  list(APPEND TOVSREQ_HOST_IMPORT_LIBS ${lib})
endforeach()
add_custom_target(host_import_libs DEPENDS ${TOVSREQ_HOST_IMPORT_LIBS})

add_library(tovsreqcompliance SHARED $<TARGET_OBJECTS:tovengine> ${PROJECT_SOURCE_DIR}/exports/tovSReqCompliance.def)
set_target_properties(tovsreqcompliance PROPERTIES OUTPUT_NAME tovSReqCompliance PREFIX "" IMPORT_PREFIX "lib")
add_dependencies(tovsreqcompliance host_import_libs)
# --kill-at: the __declspec(dllexport) of the public header would add the
# decorated names (KRVSREQ_SREQ_COMPLIANCE@16) beside the .def's; stripped,
# they merge with the undecorated .def entries and their ordinals.
target_link_options(tovsreqcompliance PRIVATE -Wl,--kill-at -Wl,--disable-stdcall-fixup)
target_link_libraries(tovsreqcompliance PRIVATE ${TOVSREQ_HOST_IMPORT_LIBS} user32 kernel32)
set_property(TARGET tovsreqcompliance APPEND PROPERTY LINK_DEPENDS ${TOVSREQ_HOST_IMPORT_LIBS})
# Only the DLLs that Windows or the host provides: no libgcc, libstdc++ or
# winpthread DLLs, and none of CMake's default Windows libraries.
set(CMAKE_CXX_STANDARD_LIBRARIES "")
set(CMAKE_C_STANDARD_LIBRARIES "")

if(TOVSREQ_TESTS)
  enable_testing()
  set(TOVSREQ_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix CACHE PATH "wine prefix the Windows tests run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh ${TOVSREQ_WINEPREFIX})
  add_subdirectory(tests-win32)
endif()
