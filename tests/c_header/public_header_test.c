/* The public header compiled as C (C11, no extensions): the C branch of its
 * macros, its layouts and typedefs must hold for C hosts as for C++ ones.
 * The typedefs are checked at compile time; the program checks the layouts
 * a C compiler makes and exits non-zero, naming the field, on the first
 * difference. */
#include <stddef.h>
#include <stdio.h>

#include "tovsreqcompliance.h"

/* Each typedef is the type of its export: _Generic picks by type without
 * evaluating (or linking) the export. */
#define IS_TYPE_OF(function, type) _Generic(&(function), type: 1, default: 0)
_Static_assert(IS_TYPE_OF(KRVSREQ_SREQ_COMPLIANCE, KRVSREQ_SREQ_COMPLIANCE_FN), "run typedef");
_Static_assert(IS_TYPE_OF(KRVSREQ_SREQ_COMPLIANCE_PRCS, KRVSREQ_SREQ_COMPLIANCE_PRCS_FN), "PRCS typedef");
_Static_assert(IS_TYPE_OF(KRVSREQ_SREQ_COMPLIANCE_GETDATA, KRVSREQ_SREQ_COMPLIANCE_GETDATA_FN), "GETDATA typedef");
_Static_assert(IS_TYPE_OF(KRVSREQ_SREQ_COMPLIANCE_FREEDATA, KRVSREQ_SREQ_COMPLIANCE_FREEDATA_FN),
               "FREEDATA typedef");

struct Layout {
    const char* field;
    size_t actual, expected;
};

int main(void) {
    const struct Layout layouts[] = {
        {"sizeof(ComplianceRow)", sizeof(ComplianceRow), 228},
        {"ComplianceRow.intervalLength", offsetof(ComplianceRow, intervalLength), 0x18},
        {"ComplianceRow.minValue", offsetof(ComplianceRow, minValue), 0x4c},
        {"ComplianceRow.limitFlags", offsetof(ComplianceRow, limitFlags), 0xa0},
        {"ComplianceRow.aboveLimitB", offsetof(ComplianceRow, aboveLimitB), 0xdc},
        {"sizeof(ReportOptions)", sizeof(ReportOptions), 0x5c},
        {"ReportOptions.windowStart", offsetof(ReportOptions, windowStart), 0x18},
        {"ReportOptions.characteristicListMode", offsetof(ReportOptions, characteristicListMode), 0x58},
    };
    for (size_t i = 0; i < sizeof layouts / sizeof layouts[0]; ++i) {
        if (layouts[i].actual != layouts[i].expected) {
            printf("%s is %lu in C, %lu expected\n", layouts[i].field, (unsigned long)layouts[i].actual,
                   (unsigned long)layouts[i].expected);
            return 1;
        }
    }
    return 0;
}
