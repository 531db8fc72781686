/* The one registry of open report connections, whatever their backend: the
 * database handle a host program passes to the module is the connection
 * itself, and every host function and store call finds it here. A handle
 * that names no open connection (closed, null, anything else) finds none. */
#ifndef HOSTLIBS_STORE_API_STORE_HANDLES_H
#define HOSTLIBS_STORE_API_STORE_HANDLES_H

#include <string>

#include "store_backend.h"

namespace store_api {

/* Takes the connection into the registry; its handle is returned. */
void* RegisterStore(store_common::ReportStore* store);
/* Removes and closes the connection behind `database`; nothing for any other handle. */
void CloseRegisteredStore(void* database);
/* The open connection behind `database`, or null. */
store_common::ReportStore* StoreOfHandle(void* database);

/* The same, for a question from outside the module's run: what the run
 * reads ahead on a worker thread ends first. */
store_common::ReportStore* StoreAfterItsRun(void* database);

/* Keeps a fault of a host function met on the connection behind `database`
 * as its error, in its backend's codes. */
void KeepHostFault(void* database, const std::string& what, bool outOfMemory);
/* The same as a handler for host_faults::Guarded. */
inline auto StoreFault(void* database) {
    return [database](const std::string& what, bool outOfMemory) { KeepHostFault(database, what, outOfMemory); };
}

}  // namespace store_api

#endif
