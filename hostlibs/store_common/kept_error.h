/* The first error of a store connection, kept for the host program to check
 * after a run. Every record store backend keeps its errors here, in the
 * backend's own code and message and with the query it was in, so that a
 * host program checks one thing whatever the store is. */
#ifndef HOSTLIBS_STORE_COMMON_KEPT_ERROR_H
#define HOSTLIBS_STORE_COMMON_KEPT_ERROR_H

#include <string>

#include "reference_host.h"

namespace store_common {

/* Holds the first error only: what follows it (queries that find nothing
 * because an earlier one failed, reads after the store gave up) tells
 * nothing new, and the first is the cause to show. */
class KeptError {
public:
    /* Keeps the error unless one is kept already; an empty code keeps
     * nothing. */
    void Keep(const std::string& backend, const std::string& code, const std::string& message,
              const std::string& query);
    bool failed() const { return error_.failed(); }
    const refhost::StoreError& error() const { return error_; }
    void Clear() { error_ = refhost::StoreError(); }

private:
    refhost::StoreError error_;
};

/* Keeps the error `from` holds in `into`, unless `into` holds one already. */
inline void KeepKept(KeptError& into, const KeptError& from) {
    const refhost::StoreError& kept = from.error();
    into.Keep(kept.backend, kept.code, kept.message, kept.query);
}

}  // namespace store_common

#endif
