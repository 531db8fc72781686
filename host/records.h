/* Fixed layouts of the record-store records: the contract between the module
 * and every record store. Every layout is
 * packed, little-endian, and checked field by field at compile time; bytes the
 * engine does not use are kept as reserved spans. Column numbers (the index of
 * a ConditionArray entry) are given beside the fields that queries test and
 * named after the layouts. */
#ifndef HOST_RECORDS_H
#define HOST_RECORDS_H

#include <cstddef>
#include <cstdint>
#include "packed_fields.h"
#include "record_store.h"
#include "tovsreqcompliance.h"

enum RecordType : int32_t {
    RECORD_SCOPE = 47,
    RECORD_SPEC_LIMIT = 59,
    RECORD_SAMPLE = 61,
    RECORD_CHARACTERISTIC = 66,
    RECORD_REQUIREMENT_SET = 94,
    RECORD_ASSIGNMENT = 95,
    RECORD_CHARACTERISTIC_LINK = 99,
    RECORD_REQUIREMENT = 101,
    RECORD_REQUIREMENT_OPTION = 148
};

#pragma pack(push, 1)

/* An assignment of an item: an interval starts at effectiveTime. Type 95. */
struct AssignmentRecord {
    int32_t assignmentId;      // +0x00 col 0
    uint8_t reserved1[8];      // +0x04
    int32_t itemId;            // +0x0c col 3
    int32_t requirementSetId;  // +0x10 col 4
    int32_t scopeId;           // +0x14 col 5
    int32_t effectiveTime;     // +0x18 col 6
    uint8_t reserved2[24];     // +0x1c
};

/* A requirement set; its value is carried into the rows. Type 94. */
struct RequirementSetRecord {
    int32_t requirementSetId;     // +0x00 col 0
    uint8_t reserved1[8];         // +0x04
    int32_t requirementSetValue;  // +0x0c col 3
    uint8_t reserved2[320];       // +0x10
};

/* A sampling requirement of a set, item and scope. Type 101. */
struct RequirementRecord {
    int32_t requirementId;     // +0x00 col 0
    uint8_t reserved1[304];    // +0x04
    int32_t scopeId;           // +0x134 col 6
    int32_t itemId;            // +0x138 col 7
    uint8_t reserved2[8];      // +0x13c
    int32_t requirementSetId;  // +0x144 col 10
    int32_t firstDueOffset;    // +0x148 col 11
    int32_t reserved3;         // +0x14c
    int32_t requirementParam;  // +0x150 col 13
    int32_t samplingPeriod;    // +0x154 col 14
    uint8_t reserved4[532];    // +0x158
};

/* An option of a requirement; code 5 with value 1 asks for characteristics
 * with specification limits only. Type 148. */
struct RequirementOptionRecord {
    int32_t optionId;        // +0x00 col 0
    uint8_t reserved1[8];    // +0x04
    int32_t requirementId;   // +0x0c col 3
    int32_t optionCode;      // +0x10 col 4
    int32_t optionValue;     // +0x14 col 5
    uint8_t reserved2[16];   // +0x18
};

/* A characteristic that a requirement covers. Type 99. */
struct CharacteristicLinkRecord {
    int32_t linkId;            // +0x00 col 0
    uint8_t reserved1[8];      // +0x04
    int32_t requirementId;     // +0x0c col 3
    int32_t characteristicId;  // +0x10 col 4
    uint8_t reserved2[20];     // +0x14
};

/* Specification limits of a characteristic in a scope. Type 59; the same
 * layout is filled by the per-sample spec-limit lookup. */
struct SpecLimitRecord {
    int32_t specLimitId;       // +0x00 col 0; nonzero when limits were found
    uint8_t reserved1[8];      // +0x04
    int32_t scopeId;           // +0x0c col 3
    int32_t characteristicId;  // +0x10 col 4
    int32_t validFrom;         // +0x14 col 5
    uint8_t reserved2[280];    // +0x18
    double upperSpecLimit;     // +0x130
    double targetValue;        // +0x138
    double lowerSpecLimit;     // +0x140
    uint8_t reserved3[136];    // +0x148
    int32_t specFlags;         // +0x1d0; 0x2 enables the upper test, 0x20 the lower
    uint8_t reserved4[20];     // +0x1d4
};

/* Three further pairs of limits, filled by the per-sample secondary lookup. */
struct SecondaryLimitRecord {
    int32_t secondaryLimitId;  // +0x00; nonzero when limits were found
    uint8_t reserved1[8];      // +0x04
    int32_t scopeId;           // +0x0c
    int32_t characteristicId;  // +0x10
    int32_t validFrom;         // +0x14
    uint8_t reserved2[280];    // +0x18
    double upperLimitA;        // +0x130
    uint8_t reserved3[8];      // +0x138
    double lowerLimitA;        // +0x140
    uint8_t reserved4[8];      // +0x148
    double upperLimitB;        // +0x150
    uint8_t reserved5[8];      // +0x158
    double lowerLimitB;        // +0x160
    uint8_t reserved6[8];      // +0x168
    double upperLimitC;        // +0x170
    uint8_t reserved7[8];      // +0x178
    double lowerLimitC;        // +0x180
    uint8_t reserved8[16];     // +0x188
    int32_t limitFlags;        // +0x198; enable bits of the six secondary tests
    uint8_t reserved9[20];     // +0x19c
};

/* One sample of a characteristic. Type 61. */
struct SampleRecord {
    int32_t subgroupId;        // +0x00 col 0
    int32_t sampleId;          // +0x04 col 1
    uint8_t reserved1[4];      // +0x08
    int32_t sampleTime;        // +0x0c col 3
    uint8_t reserved2[4];      // +0x10
    int32_t scopeId;           // +0x14 col 5
    int32_t itemId;            // +0x18 col 6
    int32_t characteristicId;  // +0x1c col 7
    uint8_t reserved3[32];     // +0x20
    int32_t tag;               // +0x40 col 16
    int32_t flag;              // +0x44 col 17
    double value;              // +0x48
    int32_t deleted;           // +0x50 col 20; the reports ask for 0
    int32_t state;             // +0x54 col 21
    uint8_t reserved4[4];      // +0x58
    int32_t kind;              // +0x5c col 23
    uint8_t reserved5[4];      // +0x60
};

/* A scope; scopes of one group form a scope list. Type 47. */
struct ScopeRecord {
    int32_t scopeId;        // +0x00 col 0
    uint8_t reserved1[12];  // +0x04
    int32_t groupValue;     // +0x10 col 4
    int32_t sortKey;        // +0x14 col 5; orders the list
    uint8_t reserved2[316]; // +0x18
};

/* A characteristic; characteristics of one group form a list. Type 66. */
struct CharacteristicRecord {
    int32_t characteristicId;  // +0x00 col 0
    uint8_t reserved1[8];      // +0x04
    int32_t groupValue;        // +0x0c col 3
    uint8_t reserved2[4];      // +0x10
    int32_t sortKey;           // +0x14 col 5; orders the list
    uint8_t reserved3[328];    // +0x18
};

#pragma pack(pop)

#define RECORD_FIELD_AT(type, field, offset) \
    static_assert(offsetof(type, field) == (offset), #type "." #field " at " #offset)

static_assert(sizeof(AssignmentRecord) == 52, "AssignmentRecord is 52 bytes");
RECORD_FIELD_AT(AssignmentRecord, assignmentId, 0x00);
RECORD_FIELD_AT(AssignmentRecord, itemId, 0x0c);
RECORD_FIELD_AT(AssignmentRecord, requirementSetId, 0x10);
RECORD_FIELD_AT(AssignmentRecord, scopeId, 0x14);
RECORD_FIELD_AT(AssignmentRecord, effectiveTime, 0x18);
RECORD_FIELD_AT(AssignmentRecord, reserved2, 0x1c);

static_assert(sizeof(RequirementSetRecord) == 336, "RequirementSetRecord is 336 bytes");
RECORD_FIELD_AT(RequirementSetRecord, requirementSetId, 0x00);
RECORD_FIELD_AT(RequirementSetRecord, requirementSetValue, 0x0c);
RECORD_FIELD_AT(RequirementSetRecord, reserved2, 0x10);

static_assert(sizeof(RequirementRecord) == 876, "RequirementRecord is 876 bytes");
RECORD_FIELD_AT(RequirementRecord, requirementId, 0x00);
RECORD_FIELD_AT(RequirementRecord, scopeId, 0x134);
RECORD_FIELD_AT(RequirementRecord, itemId, 0x138);
RECORD_FIELD_AT(RequirementRecord, requirementSetId, 0x144);
RECORD_FIELD_AT(RequirementRecord, firstDueOffset, 0x148);
RECORD_FIELD_AT(RequirementRecord, requirementParam, 0x150);
RECORD_FIELD_AT(RequirementRecord, samplingPeriod, 0x154);
RECORD_FIELD_AT(RequirementRecord, reserved4, 0x158);

static_assert(sizeof(RequirementOptionRecord) == 40, "RequirementOptionRecord is 40 bytes");
RECORD_FIELD_AT(RequirementOptionRecord, requirementId, 0x0c);
RECORD_FIELD_AT(RequirementOptionRecord, optionCode, 0x10);
RECORD_FIELD_AT(RequirementOptionRecord, optionValue, 0x14);
RECORD_FIELD_AT(RequirementOptionRecord, reserved2, 0x18);

static_assert(sizeof(CharacteristicLinkRecord) == 40, "CharacteristicLinkRecord is 40 bytes");
RECORD_FIELD_AT(CharacteristicLinkRecord, requirementId, 0x0c);
RECORD_FIELD_AT(CharacteristicLinkRecord, characteristicId, 0x10);
RECORD_FIELD_AT(CharacteristicLinkRecord, reserved2, 0x14);

static_assert(sizeof(SpecLimitRecord) == 488, "SpecLimitRecord is 488 bytes");
RECORD_FIELD_AT(SpecLimitRecord, specLimitId, 0x00);
RECORD_FIELD_AT(SpecLimitRecord, scopeId, 0x0c);
RECORD_FIELD_AT(SpecLimitRecord, characteristicId, 0x10);
RECORD_FIELD_AT(SpecLimitRecord, validFrom, 0x14);
RECORD_FIELD_AT(SpecLimitRecord, upperSpecLimit, 0x130);
RECORD_FIELD_AT(SpecLimitRecord, targetValue, 0x138);
RECORD_FIELD_AT(SpecLimitRecord, lowerSpecLimit, 0x140);
RECORD_FIELD_AT(SpecLimitRecord, specFlags, 0x1d0);
RECORD_FIELD_AT(SpecLimitRecord, reserved4, 0x1d4);

static_assert(sizeof(SecondaryLimitRecord) == 432, "SecondaryLimitRecord is 432 bytes");
RECORD_FIELD_AT(SecondaryLimitRecord, secondaryLimitId, 0x00);
RECORD_FIELD_AT(SecondaryLimitRecord, scopeId, 0x0c);
RECORD_FIELD_AT(SecondaryLimitRecord, characteristicId, 0x10);
RECORD_FIELD_AT(SecondaryLimitRecord, validFrom, 0x14);
RECORD_FIELD_AT(SecondaryLimitRecord, upperLimitA, 0x130);
RECORD_FIELD_AT(SecondaryLimitRecord, lowerLimitA, 0x140);
RECORD_FIELD_AT(SecondaryLimitRecord, upperLimitB, 0x150);
RECORD_FIELD_AT(SecondaryLimitRecord, lowerLimitB, 0x160);
RECORD_FIELD_AT(SecondaryLimitRecord, upperLimitC, 0x170);
RECORD_FIELD_AT(SecondaryLimitRecord, lowerLimitC, 0x180);
RECORD_FIELD_AT(SecondaryLimitRecord, limitFlags, 0x198);
RECORD_FIELD_AT(SecondaryLimitRecord, reserved9, 0x19c);

static_assert(sizeof(SampleRecord) == 100, "SampleRecord is 100 bytes");
RECORD_FIELD_AT(SampleRecord, subgroupId, 0x00);
RECORD_FIELD_AT(SampleRecord, sampleId, 0x04);
RECORD_FIELD_AT(SampleRecord, sampleTime, 0x0c);
RECORD_FIELD_AT(SampleRecord, scopeId, 0x14);
RECORD_FIELD_AT(SampleRecord, itemId, 0x18);
RECORD_FIELD_AT(SampleRecord, characteristicId, 0x1c);
RECORD_FIELD_AT(SampleRecord, tag, 0x40);
RECORD_FIELD_AT(SampleRecord, flag, 0x44);
RECORD_FIELD_AT(SampleRecord, value, 0x48);
RECORD_FIELD_AT(SampleRecord, deleted, 0x50);
RECORD_FIELD_AT(SampleRecord, state, 0x54);
RECORD_FIELD_AT(SampleRecord, kind, 0x5c);

static_assert(sizeof(ScopeRecord) == 340, "ScopeRecord is 340 bytes");
RECORD_FIELD_AT(ScopeRecord, scopeId, 0x00);
RECORD_FIELD_AT(ScopeRecord, groupValue, 0x10);
RECORD_FIELD_AT(ScopeRecord, sortKey, 0x14);

static_assert(sizeof(CharacteristicRecord) == 352, "CharacteristicRecord is 352 bytes");
RECORD_FIELD_AT(CharacteristicRecord, characteristicId, 0x00);
RECORD_FIELD_AT(CharacteristicRecord, groupValue, 0x0c);
RECORD_FIELD_AT(CharacteristicRecord, sortKey, 0x14);

/* Column numbers: the index of the ConditionArray entry that tests a field,
 * and the number under which a store maps the field. */
constexpr int32_t COL_ASSIGNMENT_ID = 0;
constexpr int32_t COL_ASSIGNMENT_ITEM = 3;
constexpr int32_t COL_ASSIGNMENT_REQUIREMENT_SET = 4;
constexpr int32_t COL_ASSIGNMENT_SCOPE = 5;
constexpr int32_t COL_ASSIGNMENT_EFFECTIVE_TIME = 6;
constexpr int32_t COL_REQUIREMENT_SET_ID = 0;
constexpr int32_t COL_REQUIREMENT_SET_VALUE = 3;
constexpr int32_t COL_REQUIREMENT_ID = 0;
constexpr int32_t COL_REQUIREMENT_SCOPE = 6;
constexpr int32_t COL_REQUIREMENT_ITEM = 7;
constexpr int32_t COL_REQUIREMENT_SET = 10;
constexpr int32_t COL_REQUIREMENT_FIRST_DUE_OFFSET = 11;
constexpr int32_t COL_REQUIREMENT_PARAM = 13;
constexpr int32_t COL_REQUIREMENT_SAMPLING_PERIOD = 14;
constexpr int32_t COL_OPTION_ID = 0;
constexpr int32_t COL_OPTION_REQUIREMENT = 3;
constexpr int32_t COL_OPTION_CODE = 4;
constexpr int32_t COL_OPTION_VALUE = 5;
constexpr int32_t COL_LINK_ID = 0;
constexpr int32_t COL_LINK_REQUIREMENT = 3;
constexpr int32_t COL_LINK_CHARACTERISTIC = 4;
/* The limits and flags follow the lookup columns in field order. */
constexpr int32_t COL_SPEC_LIMIT_ID = 0;
constexpr int32_t COL_SPEC_LIMIT_SCOPE = 3;
constexpr int32_t COL_SPEC_LIMIT_CHARACTERISTIC = 4;
constexpr int32_t COL_SPEC_LIMIT_VALID_FROM = 5;
constexpr int32_t COL_SPEC_LIMIT_UPPER = 6;
constexpr int32_t COL_SPEC_LIMIT_TARGET = 7;
constexpr int32_t COL_SPEC_LIMIT_LOWER = 8;
constexpr int32_t COL_SPEC_LIMIT_FLAGS = 9;
/* Secondary limits are read through their lookup only; a store numbers their
 * fields like those of spec-limit records. */
constexpr int32_t COL_SECONDARY_LIMIT_ID = 0;
constexpr int32_t COL_SECONDARY_LIMIT_SCOPE = 3;
constexpr int32_t COL_SECONDARY_LIMIT_CHARACTERISTIC = 4;
constexpr int32_t COL_SECONDARY_LIMIT_VALID_FROM = 5;
constexpr int32_t COL_SECONDARY_UPPER_A = 6;
constexpr int32_t COL_SECONDARY_LOWER_A = 7;
constexpr int32_t COL_SECONDARY_UPPER_B = 8;
constexpr int32_t COL_SECONDARY_LOWER_B = 9;
constexpr int32_t COL_SECONDARY_UPPER_C = 10;
constexpr int32_t COL_SECONDARY_LOWER_C = 11;
constexpr int32_t COL_SECONDARY_LIMIT_FLAGS = 12;
constexpr int32_t COL_SAMPLE_SUBGROUP = 0;
constexpr int32_t COL_SAMPLE_ID = 1;
constexpr int32_t COL_SAMPLE_TIME = 3;
constexpr int32_t COL_SAMPLE_SCOPE = 5;
constexpr int32_t COL_SAMPLE_ITEM = 6;
constexpr int32_t COL_SAMPLE_CHARACTERISTIC = 7;
constexpr int32_t COL_SAMPLE_TAG = 16;
constexpr int32_t COL_SAMPLE_FLAG = 17;
constexpr int32_t COL_SAMPLE_VALUE = 18;
constexpr int32_t COL_SAMPLE_DELETED = 20;
constexpr int32_t COL_SAMPLE_STATE = 21;
constexpr int32_t COL_SAMPLE_KIND = 23;
constexpr int32_t COL_SCOPE_ID = 0;
constexpr int32_t COL_SCOPE_GROUP = 4;
constexpr int32_t COL_CHARACTERISTIC_ID = 0;
constexpr int32_t COL_CHARACTERISTIC_GROUP = 3;
/* The sort key of scope and characteristic lists. */
constexpr int32_t COL_LIST_SORT_KEY = 5;

/* Most records number a field by its offset in 32-bit words; the requirement
 * and the limit values are numbered apart from their offsets. */
#define RECORD_COLUMN_IS_WORD(type, field, column)                                      \
    static_assert((column) >= 0 && (column) < CONDITION_COLUMNS, #column " in range"); \
    static_assert(offsetof(type, field) == 4 * static_cast<size_t>(column), #type "." #field " is column " #column)

RECORD_COLUMN_IS_WORD(AssignmentRecord, assignmentId, COL_ASSIGNMENT_ID);
RECORD_COLUMN_IS_WORD(AssignmentRecord, itemId, COL_ASSIGNMENT_ITEM);
RECORD_COLUMN_IS_WORD(AssignmentRecord, requirementSetId, COL_ASSIGNMENT_REQUIREMENT_SET);
RECORD_COLUMN_IS_WORD(AssignmentRecord, scopeId, COL_ASSIGNMENT_SCOPE);
RECORD_COLUMN_IS_WORD(AssignmentRecord, effectiveTime, COL_ASSIGNMENT_EFFECTIVE_TIME);
RECORD_COLUMN_IS_WORD(RequirementSetRecord, requirementSetId, COL_REQUIREMENT_SET_ID);
RECORD_COLUMN_IS_WORD(RequirementSetRecord, requirementSetValue, COL_REQUIREMENT_SET_VALUE);
RECORD_COLUMN_IS_WORD(RequirementOptionRecord, optionId, COL_OPTION_ID);
RECORD_COLUMN_IS_WORD(RequirementOptionRecord, requirementId, COL_OPTION_REQUIREMENT);
RECORD_COLUMN_IS_WORD(RequirementOptionRecord, optionCode, COL_OPTION_CODE);
RECORD_COLUMN_IS_WORD(RequirementOptionRecord, optionValue, COL_OPTION_VALUE);
RECORD_COLUMN_IS_WORD(CharacteristicLinkRecord, linkId, COL_LINK_ID);
RECORD_COLUMN_IS_WORD(CharacteristicLinkRecord, requirementId, COL_LINK_REQUIREMENT);
RECORD_COLUMN_IS_WORD(CharacteristicLinkRecord, characteristicId, COL_LINK_CHARACTERISTIC);
RECORD_COLUMN_IS_WORD(SpecLimitRecord, specLimitId, COL_SPEC_LIMIT_ID);
RECORD_COLUMN_IS_WORD(SpecLimitRecord, scopeId, COL_SPEC_LIMIT_SCOPE);
RECORD_COLUMN_IS_WORD(SpecLimitRecord, characteristicId, COL_SPEC_LIMIT_CHARACTERISTIC);
RECORD_COLUMN_IS_WORD(SpecLimitRecord, validFrom, COL_SPEC_LIMIT_VALID_FROM);
RECORD_COLUMN_IS_WORD(SecondaryLimitRecord, secondaryLimitId, COL_SECONDARY_LIMIT_ID);
RECORD_COLUMN_IS_WORD(SecondaryLimitRecord, scopeId, COL_SECONDARY_LIMIT_SCOPE);
RECORD_COLUMN_IS_WORD(SecondaryLimitRecord, characteristicId, COL_SECONDARY_LIMIT_CHARACTERISTIC);
RECORD_COLUMN_IS_WORD(SecondaryLimitRecord, validFrom, COL_SECONDARY_LIMIT_VALID_FROM);
RECORD_COLUMN_IS_WORD(SampleRecord, subgroupId, COL_SAMPLE_SUBGROUP);
RECORD_COLUMN_IS_WORD(SampleRecord, sampleId, COL_SAMPLE_ID);
RECORD_COLUMN_IS_WORD(SampleRecord, sampleTime, COL_SAMPLE_TIME);
RECORD_COLUMN_IS_WORD(SampleRecord, scopeId, COL_SAMPLE_SCOPE);
RECORD_COLUMN_IS_WORD(SampleRecord, itemId, COL_SAMPLE_ITEM);
RECORD_COLUMN_IS_WORD(SampleRecord, characteristicId, COL_SAMPLE_CHARACTERISTIC);
RECORD_COLUMN_IS_WORD(SampleRecord, tag, COL_SAMPLE_TAG);
RECORD_COLUMN_IS_WORD(SampleRecord, flag, COL_SAMPLE_FLAG);
RECORD_COLUMN_IS_WORD(SampleRecord, value, COL_SAMPLE_VALUE);
RECORD_COLUMN_IS_WORD(SampleRecord, deleted, COL_SAMPLE_DELETED);
RECORD_COLUMN_IS_WORD(SampleRecord, state, COL_SAMPLE_STATE);
RECORD_COLUMN_IS_WORD(SampleRecord, kind, COL_SAMPLE_KIND);
RECORD_COLUMN_IS_WORD(ScopeRecord, scopeId, COL_SCOPE_ID);
RECORD_COLUMN_IS_WORD(ScopeRecord, groupValue, COL_SCOPE_GROUP);
RECORD_COLUMN_IS_WORD(ScopeRecord, sortKey, COL_LIST_SORT_KEY);
RECORD_COLUMN_IS_WORD(CharacteristicRecord, characteristicId, COL_CHARACTERISTIC_ID);
RECORD_COLUMN_IS_WORD(CharacteristicRecord, groupValue, COL_CHARACTERISTIC_GROUP);
RECORD_COLUMN_IS_WORD(CharacteristicRecord, sortKey, COL_LIST_SORT_KEY);

/* Requirement option that limits a requirement to characteristics with
 * specification limits in the interval's scope. */
enum { OPTION_SPEC_LIMITS_REQUIRED = 5, OPTION_VALUE_ON = 1 };

#endif
