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

# A host implemented in one DLL: tovsreq_export_every_symbol(TARGET) exports
# all of TARGET's symbols, the __stdcall host functions under their
# undecorated names (--kill-at); the static runtime libraries are kept out
# of the export table by name ("ALL" would also take in the archive of the
# DLL's own objects that the Makefile generators link, leaving the DLL
# without a single export).
function(tovsreq_export_every_symbol target)
  target_link_options(${target} PRIVATE -Wl,--export-all-symbols -Wl,--kill-at
    -Wl,--exclude-libs,libstdc++.a:libsupc++.a:libgcc.a:libgcc_eh.a:libwinpthread.a:libpthread.a:libmingw32.a:libmingwex.a:libmoldname.a:libmsvcrt.a)
endfunction()

# tovsreq_add_host_forwarders(IMPLEMENTATION PREFIX SOURCE OUT_VAR): the five
# host DLLs as targets PREFIX<name> (files <name>.dll), each forwarding the
# functions exports/imports/<name>.def names to the DLL IMPLEMENTATION:
# "QueryRecords@32" becomes "QueryRecords = IMPLEMENTATION.QueryRecords".
# SOURCE is the DLLs' (empty) source; OUT_VAR gets the targets.
function(tovsreq_add_host_forwarders implementation prefix source out_var)
  set(targets "")
  foreach(host ${TOVSREQ_HOST_DLLS})
    set(import_def ${PROJECT_SOURCE_DIR}/exports/imports/${host}.def)
    file(STRINGS ${import_def} entries REGEX "^[ \t]+[A-Za-z_][A-Za-z0-9_]*@[0-9]+")
    set(def "LIBRARY ${host}.dll\nEXPORTS\n")
    foreach(entry ${entries})
      string(REGEX REPLACE "^[ \t]+([A-Za-z0-9_]+)@[0-9]+.*" "\\1" name "${entry}")
      string(APPEND def "    ${name} = ${implementation}.${name}\n")
    endforeach()
    set(forward_def ${CMAKE_CURRENT_BINARY_DIR}/${prefix}forwarders/${host}.def)
    file(WRITE ${forward_def}.in "${def}")
    configure_file(${forward_def}.in ${forward_def} COPYONLY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${import_def})

    add_library(${prefix}${host} SHARED ${source} ${forward_def})
    set_target_properties(${prefix}${host} PROPERTIES OUTPUT_NAME ${host} PREFIX "" IMPORT_PREFIX "lib")
    add_dependencies(${prefix}${host} ${implementation})
    list(APPEND targets ${prefix}${host})
  endforeach()
  set(${out_var} ${targets} PARENT_SCOPE)
endfunction()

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
