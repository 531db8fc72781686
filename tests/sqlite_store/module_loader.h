/* The built module, loaded with dlopen by this program, which links
 * libsreqhost.so: the module's host functions resolve from it, as in the
 * reference host. */
#ifndef TESTS_SQLITE_STORE_MODULE_LOADER_H
#define TESTS_SQLITE_STORE_MODULE_LOADER_H

#include <dlfcn.h>

#include <string>
#include <vector>

#include "tovsreqcompliance.h"

class LoadedModule {
public:
    LoadedModule() {
        handle_ = dlopen(MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) {
            error_ = dlerror();
            return;
        }
        run = reinterpret_cast<decltype(run)>(dlsym(handle_, "KRVSREQ_SREQ_COMPLIANCE"));
        getData = reinterpret_cast<decltype(getData)>(dlsym(handle_, "KRVSREQ_SREQ_COMPLIANCE_GETDATA"));
        freeData = reinterpret_cast<decltype(freeData)>(dlsym(handle_, "KRVSREQ_SREQ_COMPLIANCE_FREEDATA"));
        if (!run || !getData || !freeData) error_ = "an export is missing";
    }
    ~LoadedModule() {
        if (freeData) freeData();
        if (handle_) dlclose(handle_);
    }
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    /* Runs a report and copies its rows out. */
    std::vector<ComplianceRow> Report(void* database, const ReportOptions& options, void* selection,
                                      int32_t& result) {
        result = run(nullptr, database, &options, selection);
        std::vector<ComplianceRow> rows(static_cast<size_t>(result > 0 ? result : 0));
        if (!rows.empty()) rows.resize(static_cast<size_t>(getData(rows.data(), result)));
        freeData();
        return rows;
    }

    decltype(&KRVSREQ_SREQ_COMPLIANCE) run = nullptr;
    decltype(&KRVSREQ_SREQ_COMPLIANCE_GETDATA) getData = nullptr;
    decltype(&KRVSREQ_SREQ_COMPLIANCE_FREEDATA) freeData = nullptr;

private:
    void* handle_ = nullptr;
    std::string error_;
};

#endif
