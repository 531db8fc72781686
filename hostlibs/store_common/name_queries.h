/* The names a store holds beside its ids: for each kind, the query of its
 * named rows (id, name) and where they go. Both stores read them with these
 * statements. */
#ifndef HOSTLIBS_STORE_COMMON_NAME_QUERIES_H
#define HOSTLIBS_STORE_COMMON_NAME_QUERIES_H

#include <cstdint>
#include <map>
#include <string>

#include "reference_host.h"

namespace store_common {

struct NameQuery {
    const char* sql;
    std::map<int32_t, std::string> refhost::StoreNames::*names;
};

inline constexpr NameQuery kNameQueries[] = {
    {"SELECT item_id, name FROM items WHERE name <> ''", &refhost::StoreNames::items},
    {"SELECT scope_id, name FROM scopes WHERE name <> ''", &refhost::StoreNames::scopes},
    {"SELECT characteristic_id, name FROM characteristics WHERE name <> ''", &refhost::StoreNames::characteristics},
    {"SELECT requirement_set_id, name FROM requirement_sets WHERE name <> ''",
     &refhost::StoreNames::requirementSets}};

}  // namespace store_common

#endif
