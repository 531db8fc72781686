/*
 * tovSReqCompliance: the sampling-compliance report module.
 *
 * Public interface for hosts. ABI conventions:
 *   1. Every export uses TOVSREQ_CALL: __stdcall on 32-bit Windows (the callee
 *      removes the arguments), the platform's C convention elsewhere. Names are
 *      undecorated; on Windows the ordinals are 100 to 103.
 *   2. A run (KRVSREQ_SREQ_COMPLIANCE) returns the number of result rows. The
 *      host copies them out with KRVSREQ_SREQ_COMPLIANCE_GETDATA into memory of
 *      its own and releases them with KRVSREQ_SREQ_COMPLIANCE_FREEDATA; a new run
 *      releases the rows of the run before it. The host never frees module memory.
 *   3. All state (the result rows and the cancel flag) is module-wide and not
 *      guarded: call the exports from one thread, one at a time.
 *   4. Failures are silent: a result of 0 rows is the only sign of a run that
 *      could not start. Nothing is printed or logged beyond the entry trace.
 *   5. The module reads its data through the host's RecordStore, UiShell,
 *      StatsEngine, TraceSink and Clock libraries, which the host loads first.
 *   6. Pointer arguments are read during the call only and must stay valid
 *      until it returns; the module keeps none of them. `owner`, `database`
 *      and `selection` are opaque: the module only passes them on to the host
 *      libraries within the call. Held rows are module memory, valid until
 *      FREEDATA or the next run, and reached only through GETDATA's copy.
 *   7. Null arguments: a null `options` makes a run or an item call return 0
 *      after the entry trace, touching nothing else (a run then keeps the rows
 *      held before it). A null `destination` makes GETDATA copy nothing and
 *      return 0. A null `owner`, `database` or `selection` is passed on to the
 *      host as it is. A list of ids with a count above 0 but a null pointer
 *      lets no id pass; with a count of 0 or less the pointer is not read.
 *   8. A run first waits while the Escape key is held down, so that the key
 *      press that started it is not taken for a cancel.
 *   9. Item processing (PRCS) appends detail rows for the window it is given
 *      as it is: it neither cuts the window end back to the current time nor
 *      builds summary rows; only a whole run does both.
 */
#ifndef TOVSREQCOMPLIANCE_H
#define TOVSREQCOMPLIANCE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define TOVSREQ_CALL __stdcall
#else
#define TOVSREQ_CALL
#endif

#if defined(_WIN32)
#if defined(TOVSREQ_BUILDING_MODULE)
#define TOVSREQ_API __declspec(dllexport)
#else
#define TOVSREQ_API
#endif
#else
#define TOVSREQ_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
#define TOVSREQ_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
extern "C" {
#else
#define TOVSREQ_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

#pragma pack(push, 1)

/* One result row, 228 bytes, packed: doubles stand at unaligned offsets.
 * Detail rows have isSummary 0; summary rows (per item, scope, characteristic
 * and the grand total) have isSummary 1 and stand in front of the detail rows. */
typedef struct ComplianceRow {
    int32_t isSummary;            /* +0x00  1 summary row, 0 detail row */
    int32_t itemId;               /* +0x04  the item; key of per-item summaries */
    int32_t scopeId;              /* +0x08  scope of the assignment; key of per-scope summaries */
    int32_t intervalStart;        /* +0x0c  start of the assignment interval; 0 in summaries */
    int32_t requirementSetId;     /* +0x10  requirement set of the assignment */
    int32_t requirementSetValue;  /* +0x14  value of the requirement set's record */
    double  intervalLength;       /* +0x18  interval end minus start; summed in summaries */
    int32_t requirementId;        /* +0x20  the sampling requirement */
    int32_t firstDueOffset;       /* +0x24  time after the interval start by which a first sample is due */
    int32_t requirementParam;     /* +0x28  carried from the requirement */
    int32_t samplingPeriod;       /* +0x2c  time between due samples */
    int32_t characteristicId;     /* +0x30  the characteristic; key of per-characteristic summaries */
    int32_t takenCount;           /* +0x34  due samples taken */
    int32_t missedCount;          /* +0x38  due samples missed */
    int32_t expectedCount;        /* +0x3c  takenCount + missedCount */
    double  complianceRatio;      /* +0x40  takenCount / expectedCount; 1.0 when nothing was missed */
    int32_t valueCount;           /* +0x48  sample values included in the statistics */
    double  minValue;             /* +0x4c  smallest value */
    double  maxValue;             /* +0x54  largest value */
    double  meanValue;            /* +0x5c  mean of the included values */
    double  stdDev;               /* +0x64  sample standard deviation */
    double  capabilityA;          /* +0x6c  first capability index */
    double  capabilityB;          /* +0x74  second capability index */
    int32_t specFlags;            /* +0x7c  flags word of sample 0's spec limits  */
    double  aboveUpperFraction;   /* +0x80  share of values above the upper specification limit */
    double  belowLowerFraction;   /* +0x88  share of values below the lower specification limit */
    double  outOfSpecFraction;    /* +0x90  aboveUpperFraction + belowLowerFraction */
    double  outOfSpecScaled;      /* +0x98  outOfSpecFraction * 10000.0 */
    int32_t limitFlags;           /* +0xa0  flags word of the secondary limits */
    double  reserved1;            /* +0xa4  reserved, 0.0; summaries pool it as a share of the 0.0 in detail rows */
    double  reserved2;            /* +0xac  reserved, 0.0, pooled as reserved1 */
    double  belowLimitA;          /* +0xb4  share below the lower limit of the first secondary pair */
    double  belowLimitC;          /* +0xbc  share below the lower limit of the third pair */
    double  belowLimitB;          /* +0xc4  share below the lower limit of the second pair */
    double  aboveLimitA;          /* +0xcc  share above the upper limit of the first pair */
    double  aboveLimitC;          /* +0xd4  share above the upper limit of the third pair */
    double  aboveLimitB;          /* +0xdc  share above the upper limit of the second pair */
} ComplianceRow;

/* The host's options record. The module reads only the named fields and never
 * writes; the reserved bytes are the host's. At least 0x5c bytes. */
typedef struct ReportOptions {
    int32_t  maxItems;                /* +0x00  most items a run takes */
    uint8_t  hostReserved1[0x14];     /* +0x04 */
    int32_t  windowStart;             /* +0x18  start of the report window */
    int32_t  windowEnd;               /* +0x1c  end of the window; cut back to the current time */
    int32_t  requiredTag;             /* +0x20  > 0: only samples with this tag */
    uint32_t flagFilter;              /* +0x24  0x1 flag 0, 0x2 flag nonzero; 0 or both: all */
    uint32_t stateFilter;             /* +0x28  0x1/0x2/0x4 states 0/1/2; 0 or all three: all */
    uint32_t kindFilter;              /* +0x2c  0x4: only samples of kind 4 */
    uint8_t  hostReserved2[0x20];     /* +0x30 */
    int32_t  scopeListMode;           /* +0x50  1 from the record store, 2 none, else the selection */
    uint8_t  hostReserved3[4];        /* +0x54 */
    int32_t  characteristicListMode;  /* +0x58  as scopeListMode, for characteristics */
} ReportOptions;

#pragma pack(pop)

/* The bits and modes of the words above, and of the limit records' flags
 * words that the rows carry (specFlags, limitFlags). */

/* ReportOptions.flagFilter: which samples by their flag. */
enum { TOVSREQ_FLAG_ZERO = 0x1, TOVSREQ_FLAG_NONZERO = 0x2 };
/* ReportOptions.stateFilter: which samples by their state. */
enum { TOVSREQ_STATE_0 = 0x1, TOVSREQ_STATE_1 = 0x2, TOVSREQ_STATE_2 = 0x4 };
/* ReportOptions.kindFilter: only samples of kind 4; no other bit is read. */
enum { TOVSREQ_KIND_4_ONLY = 0x4 };
/* ReportOptions.scopeListMode and characteristicListMode: the list built from
 * the record store's records of the selection's group value, no list, or
 * (any other value) the selection's own list. */
enum { TOVSREQ_LIST_FROM_SELECTION = 0, TOVSREQ_LIST_FROM_STORE = 1, TOVSREQ_LIST_NONE = 2 };
/* Enable bits of a specification limit's flags word (specFlags): the counts
 * above the upper and below the lower limit, and the capability indices. */
enum { TOVSREQ_SPEC_UPPER_ENABLED = 0x2, TOVSREQ_SPEC_LOWER_ENABLED = 0x20 };
/* Enable bits of the secondary limits' flags word (limitFlags), one per limit
 * of the three pairs A, B and C. */
enum {
    TOVSREQ_LIMIT_LOWER_A = 0x1,
    TOVSREQ_LIMIT_UPPER_A = 0x10,
    TOVSREQ_LIMIT_LOWER_C = 0x100,
    TOVSREQ_LIMIT_LOWER_B = 0x400,
    TOVSREQ_LIMIT_UPPER_C = 0x1000,
    TOVSREQ_LIMIT_UPPER_B = 0x4000
};

TOVSREQ_STATIC_ASSERT(sizeof(ComplianceRow) == 228, "ComplianceRow is 228 bytes");
TOVSREQ_STATIC_ASSERT(sizeof(ReportOptions) == 0x5c, "ReportOptions is 0x5c bytes");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, isSummary) == 0x00, "ComplianceRow.isSummary at 0x00");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, itemId) == 0x04, "ComplianceRow.itemId at 0x04");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, scopeId) == 0x08, "ComplianceRow.scopeId at 0x08");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, intervalStart) == 0x0c, "ComplianceRow.intervalStart at 0x0c");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, requirementSetId) == 0x10, "ComplianceRow.requirementSetId at 0x10");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, requirementSetValue) == 0x14, "ComplianceRow.requirementSetValue at 0x14");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, intervalLength) == 0x18, "ComplianceRow.intervalLength at 0x18");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, requirementId) == 0x20, "ComplianceRow.requirementId at 0x20");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, firstDueOffset) == 0x24, "ComplianceRow.firstDueOffset at 0x24");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, requirementParam) == 0x28, "ComplianceRow.requirementParam at 0x28");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, samplingPeriod) == 0x2c, "ComplianceRow.samplingPeriod at 0x2c");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, characteristicId) == 0x30, "ComplianceRow.characteristicId at 0x30");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, takenCount) == 0x34, "ComplianceRow.takenCount at 0x34");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, missedCount) == 0x38, "ComplianceRow.missedCount at 0x38");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, expectedCount) == 0x3c, "ComplianceRow.expectedCount at 0x3c");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, complianceRatio) == 0x40, "ComplianceRow.complianceRatio at 0x40");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, valueCount) == 0x48, "ComplianceRow.valueCount at 0x48");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, minValue) == 0x4c, "ComplianceRow.minValue at 0x4c");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, maxValue) == 0x54, "ComplianceRow.maxValue at 0x54");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, meanValue) == 0x5c, "ComplianceRow.meanValue at 0x5c");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, stdDev) == 0x64, "ComplianceRow.stdDev at 0x64");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, capabilityA) == 0x6c, "ComplianceRow.capabilityA at 0x6c");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, capabilityB) == 0x74, "ComplianceRow.capabilityB at 0x74");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, specFlags) == 0x7c, "ComplianceRow.specFlags at 0x7c");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, aboveUpperFraction) == 0x80, "ComplianceRow.aboveUpperFraction at 0x80");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, belowLowerFraction) == 0x88, "ComplianceRow.belowLowerFraction at 0x88");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, outOfSpecFraction) == 0x90, "ComplianceRow.outOfSpecFraction at 0x90");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, outOfSpecScaled) == 0x98, "ComplianceRow.outOfSpecScaled at 0x98");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, limitFlags) == 0xa0, "ComplianceRow.limitFlags at 0xa0");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, reserved1) == 0xa4, "ComplianceRow.reserved1 at 0xa4");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, reserved2) == 0xac, "ComplianceRow.reserved2 at 0xac");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, belowLimitA) == 0xb4, "ComplianceRow.belowLimitA at 0xb4");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, belowLimitC) == 0xbc, "ComplianceRow.belowLimitC at 0xbc");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, belowLimitB) == 0xc4, "ComplianceRow.belowLimitB at 0xc4");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, aboveLimitA) == 0xcc, "ComplianceRow.aboveLimitA at 0xcc");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, aboveLimitC) == 0xd4, "ComplianceRow.aboveLimitC at 0xd4");
TOVSREQ_STATIC_ASSERT(offsetof(ComplianceRow, aboveLimitB) == 0xdc, "ComplianceRow.aboveLimitB at 0xdc");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, maxItems) == 0x00, "ReportOptions.maxItems at 0x00");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, hostReserved1) == 0x04, "ReportOptions.hostReserved1 at 0x04");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, windowStart) == 0x18, "ReportOptions.windowStart at 0x18");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, windowEnd) == 0x1c, "ReportOptions.windowEnd at 0x1c");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, requiredTag) == 0x20, "ReportOptions.requiredTag at 0x20");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, flagFilter) == 0x24, "ReportOptions.flagFilter at 0x24");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, stateFilter) == 0x28, "ReportOptions.stateFilter at 0x28");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, kindFilter) == 0x2c, "ReportOptions.kindFilter at 0x2c");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, hostReserved2) == 0x30, "ReportOptions.hostReserved2 at 0x30");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, scopeListMode) == 0x50, "ReportOptions.scopeListMode at 0x50");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, hostReserved3) == 0x54, "ReportOptions.hostReserved3 at 0x54");
TOVSREQ_STATIC_ASSERT(offsetof(ReportOptions, characteristicListMode) == 0x58, "ReportOptions.characteristicListMode at 0x58");

/* The four exports as function pointers, for hosts that resolve them by name
 * (GetProcAddress, dlsym). */
typedef int32_t(TOVSREQ_CALL* KRVSREQ_SREQ_COMPLIANCE_FN)(void* owner, void* database, const void* options,
                                                          void* selection);
typedef int32_t(TOVSREQ_CALL* KRVSREQ_SREQ_COMPLIANCE_PRCS_FN)(void* owner, void* database, const void* options,
                                                               int32_t itemId, const int32_t* scopeIds,
                                                               int32_t scopeCount, const int32_t* characteristicIds,
                                                               int32_t characteristicCount, int32_t windowStart,
                                                               int32_t windowEnd);
typedef int32_t(TOVSREQ_CALL* KRVSREQ_SREQ_COMPLIANCE_GETDATA_FN)(void* destination, int32_t maxRows);
typedef void(TOVSREQ_CALL* KRVSREQ_SREQ_COMPLIANCE_FREEDATA_FN)(void);

/* Runs a whole report over the items that the record store enumerates for
 * `selection` and the window in `options`. `owner` and `database` are opaque
 * and only passed on to the host libraries. Returns the number of rows now
 * held; they stay valid until FREEDATA or the next run. */
TOVSREQ_API int32_t TOVSREQ_CALL KRVSREQ_SREQ_COMPLIANCE(void* owner, void* database, const void* options,
                                                         void* selection);

/* Processes one item into detail rows appended to the held rows. Lists with a
 * count of 0 or less filter nothing; the lists stay the caller's. Returns the
 * number of rows appended. */
TOVSREQ_API int32_t TOVSREQ_CALL KRVSREQ_SREQ_COMPLIANCE_PRCS(void* owner, void* database, const void* options,
                                                              int32_t itemId, const int32_t* scopeIds,
                                                              int32_t scopeCount, const int32_t* characteristicIds,
                                                              int32_t characteristicCount, int32_t windowStart,
                                                              int32_t windowEnd);

/* Copies up to `maxRows` rows, 228 bytes each, to `destination`, which must
 * have room for min(maxRows, row count) rows. Returns the number copied (for a
 * maxRows of 0 or less on a non-empty store, maxRows itself). */
TOVSREQ_API int32_t TOVSREQ_CALL KRVSREQ_SREQ_COMPLIANCE_GETDATA(void* destination, int32_t maxRows);

/* Releases the held rows. Any pointer into them is no longer valid. */
TOVSREQ_API void TOVSREQ_CALL KRVSREQ_SREQ_COMPLIANCE_FREEDATA(void);

#ifdef __cplusplus
}
#endif

#endif /* TOVSREQCOMPLIANCE_H */
