/* The report run: one whole compliance report over the selected items. */
#ifndef ENGINE_REPORT_RUN_H
#define ENGINE_REPORT_RUN_H

#include <cstdint>

/* The KRVSREQ_SREQ_COMPLIANCE export. Returns the rowCount of the store. */
int32_t RunReport(void* owner, void* database, const void* options, void* selection);

#endif
