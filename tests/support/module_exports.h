/* The module loaded as a host loads it (dlopen, or LoadLibrary on Windows)
 * and its four exports resolved by name, for the tests and tools that drive
 * the built module rather than the engine linked in. */
#ifndef TESTS_SUPPORT_MODULE_EXPORTS_H
#define TESTS_SUPPORT_MODULE_EXPORTS_H

#include <string>

#include "tovsreqcompliance.h"

namespace testsupport {

struct ModuleExports {
    KRVSREQ_SREQ_COMPLIANCE_FN run = nullptr;
    KRVSREQ_SREQ_COMPLIANCE_PRCS_FN process = nullptr;
    KRVSREQ_SREQ_COMPLIANCE_GETDATA_FN getData = nullptr;
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA_FN freeData = nullptr;
};

/* Loads the module at `path`. Returns its handle, or null with `error` set;
 * the caller unloads it with UnloadModule. */
void* LoadModule(const std::string& path, std::string& error);
/* Resolves the four exports of a loaded module; false with `error` naming
 * the first missing one (the others are still resolved). */
bool ResolveExports(void* module, ModuleExports& exports, std::string& error);
/* Accepts null. */
void UnloadModule(void* module);

}  // namespace testsupport

#endif
