/* The compliance module, loaded with dlopen as any host loads it, and its
 * four exports resolved by name. */
#ifndef SREQ_REPORT_MODULE_LOADER_H
#define SREQ_REPORT_MODULE_LOADER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tovsreqcompliance.h"

namespace sreq {

/* Where the module is looked for: the file named by TOVSREQ_MODULE when that
 * is set, otherwise libtovsreqcompliance.so in the library directory of an
 * installation beside the program's bin directory, or in ../lib of a build
 * tree (the same place unless the installation's library directory is not
 * lib). */
std::string ModulePath(std::string& error);

/* The version a module file carries in its "@(#)tovSReqCompliance VERSION"
 * string; empty with `error` set when the file cannot be read or has none. */
std::string ModuleVersion(const std::string& path, std::string& error);

class ComplianceModule {
public:
    /* Loads the module at `path`; null with `error` set when the file does not
     * load or lacks one of the exports. */
    static std::unique_ptr<ComplianceModule> Load(const std::string& path, std::string& error);
    ~ComplianceModule();
    ComplianceModule(const ComplianceModule&) = delete;
    ComplianceModule& operator=(const ComplianceModule&) = delete;

    /* Runs a report; returns the number of rows the module holds. */
    int32_t Run(void* owner, void* database, const ReportOptions& options, void* selection);

    /* Copies the `count` held rows out (GETDATA) and releases them (FREEDATA). */
    std::vector<ComplianceRow> TakeRows(int32_t count);

private:
    ComplianceModule() = default;

    void* handle_ = nullptr;
    KRVSREQ_SREQ_COMPLIANCE_FN run_ = nullptr;
    KRVSREQ_SREQ_COMPLIANCE_GETDATA_FN getData_ = nullptr;
    KRVSREQ_SREQ_COMPLIANCE_FREEDATA_FN freeData_ = nullptr;
};

}  // namespace sreq

#endif
