/* The module as the host loads it: tovSReqCompliance.dll from beside the test
 * program, with LoadLibrary, once per process, its global-memory imports
 * counted by the probe. */
#ifndef TESTS_WIN32_MODULE_LOADER_H
#define TESTS_WIN32_MODULE_LOADER_H

#include <windows.h>

#include <string>

#include "scenarios.h"

/* The loaded module; null when it could not be loaded. */
HMODULE Module();
std::string ModulePath();

/* The four exports resolved by name; a missing one stays null. */
const scenarios::ModuleExports& ExportsByName();

#endif
