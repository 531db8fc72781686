/* Which backend a --db value names: the one place the backends are listed. */
#ifndef HOSTLIBS_STORE_API_STORE_KINDS_H
#define HOSTLIBS_STORE_API_STORE_KINDS_H

#include <string>
#include <vector>

#include "store_backend.h"

namespace store_api {

/* The kind of store `database` names: the first listed kind that takes it. */
const store_common::StoreKind& KindOf(const std::string& database);
/* Every kind of store this build holds, in the order KindOf asks them. */
const std::vector<const store_common::StoreKind*>& AllKinds();

}  // namespace store_api

#endif
