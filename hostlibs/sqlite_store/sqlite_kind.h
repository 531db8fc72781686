/* The SQLite store as a kind of store: a store file, named by its path. */
#ifndef HOSTLIBS_SQLITE_STORE_SQLITE_KIND_H
#define HOSTLIBS_SQLITE_STORE_SQLITE_KIND_H

#include <memory>
#include <string>

#include "store_backend.h"

namespace sqlite_store {

extern const store_common::StoreKind kStoreKind;

/* Creates an empty store file at `path` with our schema, holding the
 * plant's `timeZone` unless that is empty; fails when the file exists, and
 * leaves no file behind when it fails. A failure of the file itself (a full
 * disk, an I/O error, memory), which is no fault of the user's, is kept in
 * `failure` as well when one is given. */
bool CreateStoreFile(const std::string& path, const std::string& timeZone, std::string& error,
                     store_common::KeptError* failure = nullptr);
/* A writer of store files (sqlite_writer.cpp). */
std::unique_ptr<store_common::WriterBackend> MakeWriter();

}  // namespace sqlite_store

#endif
