/* Loading the module and resolving its exports on either platform. */
#include "module_exports.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace testsupport {
namespace {

#ifdef _WIN32
// Wraps the platform loader so that callers see only opaque handles and error strings. A module is
// loaded first, its exports are then resolved into typed pointers, and it is unloaded last, since
// those pointers dangle afterwards.
void* Symbol(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
#else
void* Symbol(void* module, const char* name) { return dlsym(module, name); }
#endif

// Keeps only the first missing name in the error, yet still assigns every pointer, null when
// absent.
template <class Function>
void Resolve(void* module, const char* name, Function& function, std::string& error) {
    function = reinterpret_cast<Function>(Symbol(module, name));
    if (function == nullptr && error.empty()) error = std::string("export ") + name + " not found";
}

}  // namespace

void* LoadModule(const std::string& path, std::string& error) {
#ifdef _WIN32
    void* module = LoadLibraryA(path.c_str());
    if (module == nullptr) error = "cannot load " + path;
#else
    // RTLD_NOW makes undefined functions fail here rather than at their first call.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) error = "cannot load " + path + ": " + dlerror();
#endif
    return module;
}

bool ResolveExports(void* module, ModuleExports& exports, std::string& error) {
    // A leftover message would suppress new ones and turn the result false, because success is
    // judged by an empty error.
    error.clear();
    Resolve(module, "KRVSREQ_SREQ_COMPLIANCE", exports.run, error);
    Resolve(module, "KRVSREQ_SREQ_COMPLIANCE_PRCS", exports.process, error);
    Resolve(module, "KRVSREQ_SREQ_COMPLIANCE_GETDATA", exports.getData, error);
    Resolve(module, "KRVSREQ_SREQ_COMPLIANCE_FREEDATA", exports.freeData, error);
    return error.empty();
}

void UnloadModule(void* module) {
    // Lets a handle from a failed load be passed in.
    if (module == nullptr) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(module));
#else
    dlclose(module);
#endif
}

}  // namespace testsupport
