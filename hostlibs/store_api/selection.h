/* The store's side of the selection object: what a handle passed to the
 * record-store functions selects. */
#ifndef HOSTLIBS_STORE_API_SELECTION_H
#define HOSTLIBS_STORE_API_SELECTION_H

#include "reference_host.h"

namespace store_api {

/* The selection behind a handle from CreateSelection; null for any other
 * value, null included. */
const refhost::SelectionRequest* SelectionFromHandle(void* selection);

}  // namespace store_api

#endif
