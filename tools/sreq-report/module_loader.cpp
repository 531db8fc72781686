/* Loading the module and calling its exports. The one place that loads a
 * library: dlopen on POSIX, LoadLibraryW on Windows. */
#include "module_loader.h"

#if defined(_WIN32)
#include <windows.h>

#include "reference_host.h"
#include "wide_text.h"
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace sreq {

namespace {

#if defined(_WIN32)

/* On Windows the module sits beside the program, with the host's DLLs it
 * imports from. */
const char* const kModuleFile = "tovSReqCompliance.dll";

std::string ProgramDirectory(std::string& error) {
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
    if (length == 0 || length >= path.size()) {
        error = "cannot find the program's own path to look for the module; set TOVSREQ_MODULE";
        return std::string();
    }
    path.resize(length);
    return wide_text::Narrow(path.substr(0, path.find_last_of(L"\\/")));
}

std::string ModuleBesideProgram(const std::string& directory) { return directory + "\\" + kModuleFile; }

/* A bare name would make LoadLibrary search the system's folders; keep it a file. */
bool IsBareName(const std::string& path) { return path.find_first_of("/\\:") == std::string::npos; }

/* The text of the last Windows error, on one line. */
std::string LastErrorText() {
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length > 0 ? wide_text::Narrow(std::wstring(text, length)) : "";
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message.empty() ? "error " + std::to_string(code) : message + " (error " + std::to_string(code) + ")";
}

void* OpenLibrary(const std::string& path, std::string& error) {
    // The host's DLLs the module imports from are looked for in the module's own folder first.
    HMODULE module = LoadLibraryExW(wide_text::Widen(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) {
        error = LastErrorText();
    } else if (refhost::WatchModuleAllocations(module) != 2) {
        FreeLibrary(module);
        module = nullptr;
        error = "it takes no global memory from kernel32 (GlobalAlloc, GlobalReAlloc): not the compliance module";
    }
    return reinterpret_cast<void*>(module);
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

#else

// Finds the compliance module on disk, reads its version from the file's bytes without loading it,
// and wraps the loaded library in an object. ModulePath supplies a path that ModuleVersion and
// ComplianceModule::Load can take; Load opens it and binds the four exports. On the loaded object
// Run comes first, and its row count goes to TakeRows, which copies the rows and then has the
// module release its own. Failures to find, read or load come back as an empty string or null,
// with the reason in error.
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
    // readlink writes no terminating zero, so the returned length alone marks the end of the path.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        error = "cannot find the program's own path to look for the module; set TOVSREQ_MODULE";
        return std::string();
    }
    const std::string program(path, static_cast<size_t>(length));
    return program.substr(0, program.rfind('/'));
}

/* Installed, the module is in the library directory; in the build tree, in ../lib. */
std::string ModuleBesideProgram(const std::string& directory) {
    const auto beside = [&](const char* library) {
        return (std::filesystem::path(directory) / library / kModuleFile).lexically_normal().string();
    };
    const std::string installed = beside(SREQ_REPORT_LIBDIR_FROM_BINDIR);
    const std::string buildTree = beside(kBuildTreeLibrary);
    return IsFile(installed) || !IsFile(buildTree) ? installed : buildTree;
}

/* A bare name would make dlopen search the library path; keep it a file. */
bool IsBareName(const std::string& path) { return path.find('/') == std::string::npos; }

void* OpenLibrary(const std::string& path, std::string& error) {
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = ::dlerror();
        error = reason ? reason : "unknown error";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) { return ::dlsym(library, name); }

void CloseLibrary(void* library) { ::dlclose(library); }

#endif

/* One export into a typed pointer. */
template <typename Function>
bool Resolve(void* library, const char* name, Function& function, std::string& error) {
    void* symbol = FindSymbol(library, name);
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
        return IsBareName(path) ? "./" + path : path;
    }
    const std::string directory = ProgramDirectory(error);
    return directory.empty() ? std::string() : ModuleBesideProgram(directory);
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
    // The version ends at the first space, control or non-ASCII byte, or after 64 bytes: "1.2"
    // followed by a zero byte gives "1.2".
    size_t end = start;
    while (end < bytes.size() && end - start < 64 && bytes[end] > ' ' && bytes[end] < 127) ++end;
    return bytes.substr(start, end - start);
}

std::unique_ptr<ComplianceModule> ComplianceModule::Load(const std::string& path, std::string& error) {
    std::unique_ptr<ComplianceModule> module(new ComplianceModule());
    std::string reason;
    module->handle_ = OpenLibrary(path, reason);
    if (module->handle_ == nullptr) {
        error = "cannot load the module " + path + ": " + reason;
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
    if (handle_ != nullptr) CloseLibrary(handle_);
}

int32_t ComplianceModule::Run(void* owner, void* database, const ReportOptions& options, void* selection) {
    return run_(owner, database, &options, selection);
}

std::vector<ComplianceRow> ComplianceModule::TakeRows(int32_t count) {
    std::vector<ComplianceRow> rows(count > 0 ? static_cast<size_t>(count) : 0);
    if (!rows.empty()) {
        const int32_t copied = getData_(rows.data(), count);
        // Keeps only the rows getData_ reports as copied: a count of 5 with 3 copied leaves 3
        // rows, and a result of zero or less leaves none.
        rows.resize(copied > 0 ? static_cast<size_t>(copied) : 0);
    }
    // Runs even when count is zero or less and nothing was copied.
    freeData_();
    return rows;
}

}  // namespace sreq
