/* The backends, each by the --db values it takes: a URI of a server store,
 * else a SQLite file, which takes any path and so comes last. */
#include "store_kinds.h"

#include "pg_kind.h"
#include "sqlite_kind.h"

namespace store_api {

const std::vector<const store_common::StoreKind*>& AllKinds() {
    static const std::vector<const store_common::StoreKind*> kinds = {&pg_store::kStoreKind, &sqlite_store::kStoreKind};
    return kinds;
}

const store_common::StoreKind& KindOf(const std::string& database) {
    for (const store_common::StoreKind* kind : AllKinds())
        if (kind->names(database)) return *kind;
    return sqlite_store::kStoreKind;
}

}  // namespace store_api
