/* The built module, loaded with dlopen by this program, which links
 * libsreqhost.so: the module's host functions resolve from it, as in the
 * reference host. */
#ifndef TESTS_SQLITE_STORE_MODULE_LOADER_H
#define TESTS_SQLITE_STORE_MODULE_LOADER_H

#include <string>
#include <vector>

#include "module_exports.h"
#include "tovsreqcompliance.h"

class LoadedModule {
public:
    LoadedModule() {
        handle_ = testsupport::LoadModule(MODULE_PATH, error_);
        if (handle_ != nullptr) testsupport::ResolveExports(handle_, exports_, error_);
        run = exports_.run;
        getData = exports_.getData;
        freeData = exports_.freeData;
    }
    ~LoadedModule() {
        if (freeData) freeData();
        testsupport::UnloadModule(handle_);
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

    KRVSREQ_SREQ_COMPLIANCE_FN run = nullptr;
    KRVSREQ_SREQ_COMPLIANCE_GETDATA_FN getData = nullptr;
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA_FN freeData = nullptr;

private:
    testsupport::ModuleExports exports_;
    void* handle_ = nullptr;
    std::string error_;
};

#endif
