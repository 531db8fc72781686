/* The module's four exports: thin entry points over the engine. */
#define TOVSREQ_BUILDING_MODULE
#include "tovsreqcompliance.h"

#include "item_processing.h"
#include "report_run.h"
#include "result_store.h"

/* The module's version as a "what" string in its read-only data, so that a
 * host (or `sreq-report --version`) can read it from the file without a fifth
 * export. */
#ifndef TOVSREQ_VERSION
#define TOVSREQ_VERSION "unknown"
#endif
__attribute__((used)) static const char kModuleVersion[] = "@(#)tovSReqCompliance " TOVSREQ_VERSION;

extern "C" {

TOVSREQ_API int32_t TOVSREQ_CALL KRVSREQ_SREQ_COMPLIANCE(void* owner, void* database, const void* options,
                                                         void* selection) {
    return RunReport(owner, database, options, selection);
}

TOVSREQ_API int32_t TOVSREQ_CALL KRVSREQ_SREQ_COMPLIANCE_PRCS(void* owner, void* database, const void* options,
                                                              int32_t itemId, const int32_t* scopeIds,
                                                              int32_t scopeCount, const int32_t* characteristicIds,
                                                              int32_t characteristicCount, int32_t windowStart,
                                                              int32_t windowEnd) {
    return ProcessItem(owner, database, options, itemId, scopeIds, scopeCount, characteristicIds,
                       characteristicCount, windowStart, windowEnd);
}

TOVSREQ_API int32_t TOVSREQ_CALL KRVSREQ_SREQ_COMPLIANCE_GETDATA(void* destination, int32_t maxRows) {
    return CopyRowsOut(destination, maxRows);
}

TOVSREQ_API void TOVSREQ_CALL KRVSREQ_SREQ_COMPLIANCE_FREEDATA(void) { ReleaseRows(); }

}  // extern "C"
