/* The store's side of the selection object: what a handle passed to the
 * record-store functions selects. */
#ifndef HOSTLIBS_SQLITE_STORE_SELECTION_H
#define HOSTLIBS_SQLITE_STORE_SELECTION_H

#include "reference_host.h"

namespace sqlite_store {

/* The selection behind a handle from CreateSelection; null for any other
 * value, null included. */
const refhost::SelectionRequest* SelectionFromHandle(void* selection);

}  // namespace sqlite_store

#endif
