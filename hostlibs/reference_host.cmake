# The reference host's libraries in one shared library, libsreqhost.so: the
# SQLite and PostgreSQL record stores, the terminal services and the POSIX platform calls. A
# host program links it and then dlopen()s the module, whose host functions
# resolve from it.
find_package(SQLite3 REQUIRED)
find_package(PostgreSQL REQUIRED)

# The capability formulas on their own, for programs that pair them with
# another record store (the differential test beside the test host).
add_library(sreqhost_capability OBJECT ${TOVSREQ_CAPABILITY_SOURCES})
target_include_directories(sreqhost_capability PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/services
  ${PROJECT_SOURCE_DIR}/include)

# What any record store shares, whatever its backend (store_common/).
add_library(store_common OBJECT ${TOVSREQ_STORE_COMMON_SOURCES})
target_include_directories(store_common PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/store_common
  ${PROJECT_SOURCE_DIR}/host ${PROJECT_SOURCE_DIR}/include)

add_library(sreqhost SHARED ${TOVSREQ_REFERENCE_HOST_SOURCES} $<TARGET_OBJECTS:store_common>
  $<TARGET_OBJECTS:sreqhost_capability>)
target_include_directories(sreqhost
  PUBLIC ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/host
  PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/store_api ${CMAKE_CURRENT_SOURCE_DIR}/store_common
          ${CMAKE_CURRENT_SOURCE_DIR}/sqlite_store
          ${CMAKE_CURRENT_SOURCE_DIR}/pg_store ${CMAKE_CURRENT_SOURCE_DIR}/services ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(sreqhost PRIVATE SQLite::SQLite3 PostgreSQL::PostgreSQL)
target_link_options(sreqhost PRIVATE -Wl,--version-script=${CMAKE_CURRENT_SOURCE_DIR}/sreqhost.map)
set_property(TARGET sreqhost APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/sreqhost.map)
install(TARGETS sreqhost LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
