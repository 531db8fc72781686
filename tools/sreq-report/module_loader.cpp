/* Loading the module and calling its exports. */
#include "module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sreq {

namespace {

const char* const kModuleFile = "libtovsreqcompliance.so";

/* The installation's library directory relative to its bin directory, as the
 * build was configured. */
#ifndef SREQ_REPORT_LIBDIR_FROM_BINDIR
#define SREQ_REPORT_LIBDIR_FROM_BINDIR "../lib"
#endif
const char* const kBuildTreeLibrary = "../lib";

bool IsFile(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

std::string ProgramDirectory(std::string& error) {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        error = "cannot find the program's own path to look for the module; set TOVSREQ_MODULE";
        return std::string();
    }
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/'));
}

/* dlsym of one export into a typed pointer. */
template <typename Function>
bool Resolve(void* handle, const char* name, Function& function, std::string& error) {
    void* symbol = ::dlsym(handle, name);
    if (symbol == nullptr) {
        error = std::string("the module has no export ") + name;
        return false;
    }
    function = reinterpret_cast<Function>(symbol);
    return true;
}

}  // namespace

std::string ModulePath(std::string& error) {
    const char* fromEnvironment = std::getenv("TOVSREQ_MODULE");
    if (fromEnvironment != nullptr && fromEnvironment[0] != '\0') {
        const std::string path = fromEnvironment;
        // A bare name would make dlopen search the library path; keep it a file.
        return path.find('/') == std::string::npos ? "./" + path : path;
    }
    const std::string directory = ProgramDirectory(error);
    if (directory.empty()) return std::string();
    const auto beside = [&](const char* library) {
        return (std::filesystem::path(directory) / library / kModuleFile).lexically_normal().string();
    };
    const std::string installed = beside(SREQ_REPORT_LIBDIR_FROM_BINDIR);
    const std::string buildTree = beside(kBuildTreeLibrary);
    return IsFile(installed) || !IsFile(buildTree) ? installed : buildTree;
}

std::string ModuleVersion(const std::string& path, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
        error = "cannot read the module " + path;
        return std::string();
    }
    const std::string marker = "@(#)tovSReqCompliance ";
    const size_t at = bytes.find(marker);
    if (at == std::string::npos) {
        error = path + " carries no version";
        return std::string();
    }
    const size_t start = at + marker.size();
    size_t end = start;
    while (end < bytes.size() && end - start < 64 && bytes[end] > ' ' && bytes[end] < 127) ++end;
    return bytes.substr(start, end - start);
}

std::unique_ptr<ComplianceModule> ComplianceModule::Load(const std::string& path, std::string& error) {
    std::unique_ptr<ComplianceModule> module(new ComplianceModule());
    module->handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module->handle_ == nullptr) {
        const char* reason = ::dlerror();
        error = "cannot load the module " + path + ": " + (reason ? reason : "unknown error");
        return nullptr;
    }
    // Item processing is looked up only to refuse a module without it: the
    // program runs whole reports, which call it inside the module.
    KRVSREQ_SREQ_COMPLIANCE_PRCS_FN process = nullptr;
    if (!Resolve(module->handle_, "KRVSREQ_SREQ_COMPLIANCE", module->run_, error) ||
        !Resolve(module->handle_, "KRVSREQ_SREQ_COMPLIANCE_PRCS", process, error) ||
        !Resolve(module->handle_, "KRVSREQ_SREQ_COMPLIANCE_GETDATA", module->getData_, error) ||
        !Resolve(module->handle_, "KRVSREQ_SREQ_COMPLIANCE_FREEDATA", module->freeData_, error)) {
        error = path + ": " + error;
        return nullptr;
    }
    return module;
}

ComplianceModule::~ComplianceModule() {
    if (handle_ != nullptr) ::dlclose(handle_);
}

int32_t ComplianceModule::Run(void* owner, void* database, const ReportOptions& options, void* selection) {
    return run_(owner, database, &options, selection);
}

std::vector<ComplianceRow> ComplianceModule::TakeRows(int32_t count) {
    std::vector<ComplianceRow> rows(count > 0 ? static_cast<size_t>(count) : 0);
    if (!rows.empty()) {
        const int32_t copied = getData_(rows.data(), count);
        rows.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    }
    freeData_();
    return rows;
}

}  // namespace sreq
