/* Loads the module once and resolves its exports by name. */
#include "module_loader.h"

#include "global_memory_probe.h"

namespace {

// Keeps the trailing separator so a file name can be appended directly: C:\bin\a.exe gives
// C:\bin\. A path without a separator gives an empty string, and ModulePath is then the bare file
// name.
std::string ProgramDirectory() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string directory(path, length);
    const size_t slash = directory.find_last_of("\\/");
    return slash == std::string::npos ? std::string() : directory.substr(0, slash + 1);
}

}  // namespace

std::string ModulePath() { return ProgramDirectory() + MODULE_FILE_NAME; }

HMODULE Module() {
    // Initialised on the first call only, so a failed load is kept as null and not retried.
    static const HMODULE module = [] {
        HMODULE loaded = LoadLibraryA(ModulePath().c_str());
        // Done before the handle is handed out, so callers' calls come after the probe is in.
        if (loaded != nullptr) globalmemory::Install(loaded);
        return loaded;
    }();
    return module;
}

const scenarios::ModuleExports& ExportsByName() {
    static const scenarios::ModuleExports exports = [] {
        scenarios::ModuleExports bound;
        HMODULE module = Module();
        std::string missing;  // a missing export stays null, which the tests check
        if (module != nullptr) testsupport::ResolveExports(module, bound, missing);
        return bound;
    }();
    return exports;
}
