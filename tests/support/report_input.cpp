/* Decoding of a report case and its installation in the test host. */
#include "report_input.h"

#include <cstring>

#include "byte_reader.h"
#include "record_store.h"

namespace fuzzcase {

namespace {

// An input is decoded up to this many record operations; bytes behind them are ignored.
const size_t kMostRecordOps = 64;
// Shared by single samples and bursts. The samples of an item chain are not counted here, only
// held down by the operation limit.
const size_t kMostSamples = 1024;

/* Results a store may be made to give. A walk's fetch is never forced to a
 * nonzero result: a store that reports a record it did not write would make
 * the walk stand still, which no module can tell from a long walk. */
const int32_t kForcedResults[] = {0, -1, 1, 2, 3, 5, 7, 100, -100, INT32_MAX, INT32_MIN, 20000000};

struct ForcedKind {
    int32_t recordType;
    int32_t mode;
    bool anyResult;  // false: only 0, for the assignment and requirement walks
    bool notOne;     // the link walk ends on anything but 1
};

// A kind and a result are picked independently of each other, so DecodeForced applies the two
// flags after the pick.
const ForcedKind kForcedKinds[] = {
    {RECORD_SAMPLE, QUERY_COUNT, true, false},
    {RECORD_SAMPLE, QUERY_FETCH, true, false},
    {RECORD_SPEC_LIMIT, QUERY_COUNT, true, false},
    {RECORD_SCOPE, QUERY_COUNT, true, false},
    {RECORD_SCOPE, QUERY_FETCH, true, false},
    {RECORD_CHARACTERISTIC, QUERY_COUNT, true, false},
    {RECORD_CHARACTERISTIC, QUERY_FETCH, true, false},
    {RECORD_REQUIREMENT_SET, QUERY_FETCH, true, false},
    {RECORD_REQUIREMENT_OPTION, QUERY_FETCH, true, false},
    {RECORD_CHARACTERISTIC_LINK, QUERY_FETCH, true, true},
    {RECORD_ASSIGNMENT, QUERY_FETCH, false, false},
    {RECORD_REQUIREMENT, QUERY_FETCH, false, false},
};

const int32_t kMaxItemsEdges[] = {-1, INT32_MIN, INT32_MAX, 1 << 20, (1 << 28) + 1, 1 << 28, 0, 100000};
// Must keep eight entries, as ListMode indexes it with a remainder of 8. Modes 1 and 2 are
// repeated so that they come up more often than the others.
const int32_t kListModes[] = {2, 1, 0, 2, 1, 3, -1, 2};

template <class Record>
void Store(ReportInput& input, int32_t recordType, const Record& record) {
    // The record is kept as its raw bytes, padding included, so only plain data without pointers
    // to own may be stored this way.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&record);
    input.records.push_back({recordType, std::vector<unsigned char>(bytes, bytes + sizeof record)});
}

int32_t MaxItems(ByteReader& in) {
    const uint8_t tag = in.Byte();
    // Tags below 0xf0 spread evenly over 0 to 9, 24 tags each. The upper 16 pick an edge value,
    // each of the eight twice: 0xf0 is 240, remainder 0, and gives -1.
    if (tag < 0xf0) return tag % 10;
    return kMaxItemsEdges[tag % (sizeof kMaxItemsEdges / sizeof kMaxItemsEdges[0])];
}

int32_t ListMode(ByteReader& in) {
    const uint8_t tag = in.Byte();
    // One tag in 256 takes a raw integer from the input, so modes outside the table can occur too.
    if (tag == 0xff) return in.RawInt32();
    return kListModes[tag % 8];
}

void DecodeOptions(ByteReader& in, ReportOptions& options) {
    // Whatever is not assigned below keeps this pattern instead of zero, so a module that reads
    // such bytes does not find them conveniently clear.
    std::memset(&options, 0x5a, sizeof options);  // the host's own bytes
    // The order of these reads is the input format. Moving one changes what existing inputs decode
    // to, here and in the other decoders.
    options.maxItems = MaxItems(in);
    options.windowStart = in.Time();
    options.windowEnd = in.Time();
    options.requiredTag = in.Id();
    options.flagFilter = static_cast<uint32_t>(in.Bits());
    options.stateFilter = static_cast<uint32_t>(in.Bits());
    options.kindFilter = static_cast<uint32_t>(in.Bits());
    options.scopeListMode = ListMode(in);
    options.characteristicListMode = ListMode(in);
}

/* The count a host claims for a list of `size` ids: mostly the size, else a
 * smaller or non-positive count, or a positive count for a null list. */
int32_t ClaimedCount(ByteReader& in, int32_t size) {
    // Three quarters of the tags claim the true size. With 3 ids, tag 0xc6 (198, remainder 3)
    // claims 2; with no ids, tag 0xc7 (199, remainder 4) claims 3. A count above the size thus
    // occurs only where the pointer is null.
    const uint8_t tag = in.Byte();
    if (tag < 0xc0) return size;
    switch (tag % 5) {
        case 0: return 0;
        case 1: return -1;
        case 2: return INT32_MIN + 1;
        case 3: return size > 0 ? size - 1 : 0;
        default: return size > 0 ? size : 3;
    }
}

HostList DecodeList(ByteReader& in) {
    HostList list;
    const int32_t size = in.Small(5);
    for (int32_t i = 0; i < size; ++i) list.ids.push_back(in.Id());
    list.count = ClaimedCount(in, size);
    // The flag makes the null pointer certain, since data() of an empty vector may or may not be
    // null.
    list.nullIds = list.ids.empty();
    return list;
}

void DecodeSelection(ByteReader& in, testhost::Selection& selection) {
    const int32_t items = in.Small(5);
    for (int32_t i = 0; i < items; ++i) selection.items.push_back(in.Id());
    const HostList scopes = DecodeList(in);
    selection.scopeIds = scopes.ids;
    // The override is set only when the claim differs from the real size: 3 ids with a claim of 2
    // set it to 2, and 3 ids with a claim of 3 leave it at its default.
    if (scopes.count != static_cast<int32_t>(scopes.ids.size())) selection.scopeCountOverride = scopes.count;
    const HostList characteristics = DecodeList(in);
    selection.characteristicIds = characteristics.ids;
    if (characteristics.count != static_cast<int32_t>(characteristics.ids.size()))
        selection.characteristicCountOverride = characteristics.count;
    selection.scopeGroup = in.Id();
    selection.characteristicGroup = in.Id();
}

void DecodeFaults(ByteReader& in, ReportInput& input) {
    const uint8_t cancel = in.Byte();
    // Tags 0xd0 to 0xff choose poll 1 to 48; 0 stands for no cancel.
    input.cancelAtPoll = cancel < 0xd0 ? 0 : cancel - 0xcf;
    const uint8_t fail = in.Byte();
    // Tags 0xc0 to 0xff choose allocation 1 to 64. The extra byte below is read only when a
    // failure was chosen, so the position of the clock byte depends on this tag.
    input.failAllocation = fail < 0xc0 ? 0 : fail - 0xbf;
    if (input.failAllocation > 0) input.failFromThere = (in.Byte() & 1) != 0;
    const uint8_t clock = in.Byte();
    // Otherwise the clock stays empty, which also lets a repeated run be compared with the first.
    if (clock >= 0xc0) {
        input.clock.push_back(in.Time());
        input.clock.push_back(in.Time());
        input.escapePolls = in.Small(4);
    }
}

void DecodeForced(ByteReader& in, std::vector<ForcedResult>& forced) {
    const uint8_t tag = in.Byte();
    if (tag < 0xe0) return;
    // The low two bits give the number of overrides: tag 0xe2 yields 3.
    const int32_t count = (tag & 3) + 1;
    for (int32_t i = 0; i < count; ++i) {
        const ForcedKind& kind = kForcedKinds[in.Small(sizeof kForcedKinds / sizeof kForcedKinds[0])];
        int32_t result = kForcedResults[in.Small(sizeof kForcedResults / sizeof kForcedResults[0])];
        // Unsuitable results become 0 instead of being skipped, so the number of overrides and of
        // bytes read stays the same. On the link walk, 2 or -1 is kept, while 1 would announce a
        // record and keep the walk going.
        if (!kind.anyResult || (kind.notOne && result == 1)) result = 0;
        forced.push_back({kind.recordType, kind.mode, result});
    }
}

void DecodeDirectCall(ByteReader& in, DirectItemCall& call) {
    call.itemId = in.Id();
    call.windowStart = in.Time();
    call.windowEnd = in.Time();
    call.scopes = DecodeList(in);
    call.characteristics = DecodeList(in);
}

/* ---- record operations ---- */

void AddSample(ByteReader& in, ReportInput& input) {
    // Starts from zeroes so that bytes not set below, padding included, do not vary between two
    // decodings of one input.
    SampleRecord sample = Zeroed<SampleRecord>();
    sample.itemId = in.Id();
    sample.scopeId = in.Id();
    sample.characteristicId = in.Id();
    sample.subgroupId = in.Id();
    sample.sampleTime = in.Time();
    sample.value = in.Value();
    sample.sampleId = in.Id();
    sample.tag = in.Id();
    sample.flag = in.Id();
    // Gives -1 to 3, so a negative state is covered.
    sample.state = in.Small(5) - 1;
    sample.kind = in.Small(6);
    // Only 16 of 256 tag values mark the sample deleted, which leaves most samples to be counted.
    sample.deleted = in.Byte() >= 0xf0 ? 1 : 0;
    Store(input, RECORD_SAMPLE, sample);
}

int32_t BurstSize(ByteReader& in) {
    const uint8_t tag = in.Byte();
    // Tags up to 0xef are the size itself, 0 to 239. From 0xf0 on, sizes go in steps of 256: 0xf0
    // gives 256 and 0xff gives 4096, which the sample limit then cuts short.
    return tag < 0xf0 ? tag : (tag - 0xef) * 256;
}

/* Many samples of one characteristic: times from a start by a signed step
 * (equal and decreasing times included), subgroups by a pattern. */
void AddSampleBurst(ByteReader& in, ReportInput& input, size_t& samples) {
    SampleRecord sample = Zeroed<SampleRecord>();
    sample.itemId = in.Id();
    sample.scopeId = in.Id();
    sample.characteristicId = in.Id();
    const int32_t size = BurstSize(in);
    const uint32_t start = static_cast<uint32_t>(in.Time());
    // The byte is sign-extended before it becomes unsigned: 0xff is -1, so each time is one less
    // than the previous one. Unsigned arithmetic wraps where signed arithmetic would overflow with
    // undefined behaviour.
    const uint32_t step = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(in.Byte())));
    const int32_t subgroups = in.Small(4);
    const int32_t firstSubgroup = in.Id();
    const double firstValue = in.Value();
    const double valueStep = in.Value();
    // Both counters advance together, so a burst stops in the middle when the case reaches its
    // sample limit.
    for (int32_t i = 0; i < size && samples < kMostSamples; ++i, ++samples) {
        sample.sampleTime = static_cast<int32_t>(start + step * static_cast<uint32_t>(i));
        // The four patterns are one subgroup for all, a new one per sample, pairs, and two in
        // alternation. For i = 5 they give firstSubgroup, 5, 2 and 1.
        const int32_t pattern[] = {firstSubgroup, i, i / 2, i % 2};
        sample.subgroupId = pattern[subgroups];
        sample.value = firstValue + valueStep * i;
        // Cycles of 3, 2 and 5 have no common factor, so the combination repeats only after 30
        // samples and a filter on one field does not coincide with another.
        sample.state = i % 3;
        sample.flag = i % 2;
        sample.kind = i % 5;
        Store(input, RECORD_SAMPLE, sample);
    }
}

/* A complete chain for one item: assignment, set, requirement, link and a
 * few samples, so that short inputs reach the evaluation. */
void AddItemChain(ByteReader& in, ReportInput& input) {
    // Values are read into locals first because declarators are evaluated left to right, while the
    // order of function arguments is not fixed. Reading them inside the calls could decode one
    // input differently on another compiler.
    const int32_t item = in.Id(), scope = in.Id(), set = in.Id(), requirement = in.Id(), characteristic = in.Id();
    const int32_t assignedAt = in.Time(), firstDue = in.Span(), period = in.Span();
    // The records are tied by shared ids: item, scope and set join the assignment to the
    // requirement, and the requirement id leads to the characteristic that the samples carry.
    Store(input, RECORD_ASSIGNMENT, testhost::Assignment(item, assignedAt, scope, set));
    Store(input, RECORD_REQUIREMENT_SET, testhost::RequirementSet(set, in.Id()));
    Store(input, RECORD_REQUIREMENT, testhost::Requirement(requirement, scope, item, set, firstDue, period));
    Store(input, RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
    const int32_t samples = in.Small(16);
    const uint32_t gap = static_cast<uint32_t>(in.Span());
    for (int32_t i = 0; i < samples; ++i) {
        // Samples begin at the assignment itself: assigned at 1000 with a gap of 60, they fall at
        // 1000, 1060 and 1120. The sum is unsigned so that large times wrap.
        const int32_t time = static_cast<int32_t>(static_cast<uint32_t>(assignedAt) + gap * static_cast<uint32_t>(i));
        Store(input, RECORD_SAMPLE, testhost::Sample(item, scope, characteristic, i + 1, time, in.Value()));
    }
}

void AddSpecLimits(ByteReader& in, ReportInput& input) {
    const int32_t id = in.Id(), scope = in.Id(), characteristic = in.Id();
    // The three limits are read independently and not sorted, so an upper limit below the lower
    // one is a possible case.
    const double upper = in.Value(), target = in.Value(), lower = in.Value();
    const int32_t flags = in.Bits();
    const int32_t validFrom = in.Time();
    Store(input, RECORD_SPEC_LIMIT,
          testhost::SpecLimits(id, scope, characteristic, upper, target, lower, flags, validFrom));
}

void AddSecondaryLimits(ByteReader& in, ReportInput& input) {
    const int32_t id = in.Id(), scope = in.Id(), characteristic = in.Id();
    std::array<double, 6> limits;
    for (double& limit : limits) limit = in.Value();
    const uint32_t low = static_cast<uint32_t>(in.Bits());
    const uint32_t high = static_cast<uint32_t>(in.Bits());
    // The shift binds tighter than the or: low 5 and high 3 give 0x305.
    const int32_t flags = static_cast<int32_t>(low | high << 8);
    const int32_t validFrom = in.Time();
    Store(input, testhost::kSecondaryLimitType,
          testhost::SecondaryLimits(id, scope, characteristic, limits, flags, validFrom));
}

void AddRequirement(ByteReader& in, ReportInput& input) {
    const int32_t id = in.Id(), scope = in.Id(), item = in.Id(), set = in.Id();
    const int32_t firstDue = in.Span(), period = in.Span(), param = in.Id();
    Store(input, RECORD_REQUIREMENT, testhost::Requirement(id, scope, item, set, firstDue, period, param));
}

void AddOption(ByteReader& in, ReportInput& input) {
    const int32_t requirement = in.Id();
    // Three quarters of the tags take the known option code, and likewise its on value below; the
    // rest take any id, so unknown options are met as well.
    const int32_t code = in.Byte() < 0xc0 ? OPTION_SPEC_LIMITS_REQUIRED : in.Id();
    const int32_t value = in.Byte() < 0xc0 ? OPTION_VALUE_ON : in.Id();
    Store(input, RECORD_REQUIREMENT_OPTION, testhost::Option(requirement, code, value));
}

void DecodeRecord(ByteReader& in, ReportInput& input, size_t& samples) {
    // The remainder is 0 to 11, so the default branch is exactly 11, the item chain. Adding a case
    // means changing the divisor, which gives existing inputs another meaning.
    switch (in.Byte() % 12) {
        case 0: {
            const int32_t item = in.Id(), time = in.Time(), scope = in.Id(), set = in.Id();
            Store(input, RECORD_ASSIGNMENT, testhost::Assignment(item, time, scope, set));
            break;
        }
        case 1: {
            const int32_t id = in.Id(), value = in.Id();
            Store(input, RECORD_REQUIREMENT_SET, testhost::RequirementSet(id, value));
            break;
        }
        case 2: AddRequirement(in, input); break;
        case 3: AddOption(in, input); break;
        case 4: {
            const int32_t requirement = in.Id(), characteristic = in.Id();
            Store(input, RECORD_CHARACTERISTIC_LINK, testhost::Link(requirement, characteristic));
            break;
        }
        case 5: AddSpecLimits(in, input); break;
        case 6: AddSecondaryLimits(in, input); break;
        case 7:
            // At the limit only the operation byte is consumed, and the next byte starts a new
            // operation. A burst at the limit still reads its own fields but stores nothing.
            if (samples < kMostSamples) {
                AddSample(in, input);
                ++samples;
            }
            break;
        case 8: AddSampleBurst(in, input, samples); break;
        case 9: {
            const int32_t id = in.Id(), group = in.Id(), sortKey = in.Id();
            Store(input, RECORD_SCOPE, testhost::Scope(id, group, sortKey));
            break;
        }
        case 10: {
            const int32_t id = in.Id(), group = in.Id(), sortKey = in.Id();
            Store(input, RECORD_CHARACTERISTIC, testhost::Characteristic(id, group, sortKey));
            break;
        }
        default: AddItemChain(in, input); break;
    }
}

}  // namespace

ReportInput DecodeReportInput(const uint8_t* data, size_t size) {
    ByteReader in(data, size);
    ReportInput input;
    input.action = in.Byte() % 4;
    DecodeOptions(in, input.options);
    DecodeSelection(in, input.selection);
    DecodeFaults(in, input);
    DecodeForced(in, input.forced);
    // For the other two actions no bytes are read here, so the records follow directly after the
    // forced results.
    if (input.action == ACTION_RUN_THEN_ITEM || input.action == ACTION_ITEM_ONLY) DecodeDirectCall(in, input.direct);
    size_t samples = 0;
    // Ends at whichever comes first, the end of the input or the operation limit.
    for (size_t ops = 0; ops < kMostRecordOps && !in.AtEnd(); ++ops) DecodeRecord(in, input, samples);
    return input;
}

void InstallReportInput(const ReportInput& input, bool withFaults) {
    // Must come first, since everything below sets up the host anew for this case.
    testhost::Reset();
    for (const StoredRecord& record : input.records)
        testhost::AddRecord(record.recordType, record.bytes.data(), record.bytes.size());
    if (!input.clock.empty()) testhost::SetClock(input.clock);
    testhost::HoldEscape(input.escapePolls);
    // Forced results, clock and Escape key belong to the clean run as well, so that only the
    // cancel and the allocation failure can make the two runs differ.
    for (const ForcedResult& forced : input.forced)
        testhost::ForceQueryResult(forced.recordType, forced.mode, forced.result);
    if (!withFaults) return;
    testhost::CancelAtPoll(input.cancelAtPoll);
    // Either one allocation fails or all from that number on; the number 0 means that none does.
    if (input.failFromThere)
        testhost::FailAllocationsFrom(input.failAllocation);
    else
        testhost::FailAllocation(input.failAllocation);
}

}  // namespace fuzzcase
