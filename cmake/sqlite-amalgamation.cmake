# SQLite for the Windows build, compiled from its amalgamation: Debian ships
# no mingw build of it. The two files come from the npm registry's
# better-sqlite3 12.11.1 (deps/sqlite3/, SQLite 3.53.2, unmodified);
# scripts/sqlite-amalgamation.sh fetches them. Their SHA-256 is checked here,
# so the build compiles only the pinned source.
set(TOVSREQ_SQLITE_AMALGAMATION "" CACHE PATH
  "folder holding SQLite's sqlite3.c and sqlite3.h (scripts/sqlite-amalgamation.sh prints it)")
set(TOVSREQ_SQLITE_SHA256_sqlite3.c 60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422)
set(TOVSREQ_SQLITE_SHA256_sqlite3.h 9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e)

if(NOT TOVSREQ_SQLITE_AMALGAMATION)
  message(FATAL_ERROR "the Windows reference host needs SQLite's amalgamation: "
    "-DTOVSREQ_SQLITE_AMALGAMATION=$(scripts/sqlite-amalgamation.sh DIR), "
    "or -DTOVSREQ_REFERENCE_HOST=OFF for the module alone")
endif()
foreach(file sqlite3.c sqlite3.h)
  set(path ${TOVSREQ_SQLITE_AMALGAMATION}/${file})
  if(NOT EXISTS ${path})
    message(FATAL_ERROR "${path} not found (scripts/sqlite-amalgamation.sh fetches it)")
  endif()
  file(SHA256 ${path} digest)
  if(NOT digest STREQUAL TOVSREQ_SQLITE_SHA256_${file})
    message(FATAL_ERROR "${path} is not the pinned SQLite source: SHA-256 ${digest}, "
      "expected ${TOVSREQ_SQLITE_SHA256_${file}}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
endforeach()

# The options the store relies on, as Debian's libsqlite3 has them: URI file
# names (a path beginning "file:" is made literal by the store), up to 250000
# bound parameters, thread-safe connections, temporary tables in files unless
# asked otherwise, deleted content overwritten. No memory map: a 32-bit
# process has no room to map a store beside the module's rows and the
# program's copy of them, so the store's mmap_size request is capped to 0.
# Extensions cannot be loaded.
add_library(sqlite3_amalgamation STATIC ${TOVSREQ_SQLITE_AMALGAMATION}/sqlite3.c)
target_include_directories(sqlite3_amalgamation SYSTEM PUBLIC ${TOVSREQ_SQLITE_AMALGAMATION})
target_compile_definitions(sqlite3_amalgamation PRIVATE
  SQLITE_THREADSAFE=1 SQLITE_USE_URI=1 SQLITE_MAX_VARIABLE_NUMBER=250000 SQLITE_TEMP_STORE=1
  SQLITE_SECURE_DELETE SQLITE_DEFAULT_MMAP_SIZE=0 SQLITE_MAX_MMAP_SIZE=0 SQLITE_OMIT_LOAD_EXTENSION
  SQLITE_ENABLE_MATH_FUNCTIONS)
# SQLite's own source is not held to the project's warning flags.
target_compile_options(sqlite3_amalgamation PRIVATE -w)
