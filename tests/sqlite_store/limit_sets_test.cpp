/* Per-sample limit lookups: the version in force at each sample's time, for
 * its own scope and characteristic. */
#include "store_fixture.h"

namespace {

// Opens a limit set for an array of samples, then fetches the limits of each sample by its index
// in that array. The rows are inserted first and the store is opened for reports last, in SetUp,
// so every test works on the same fixed versions. A set is an opaque handle of one of two kinds,
// each with its own open, get and close functions. The database is queried while a set opens, and
// lookups are then answered from the set.
class LimitSets : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // Scope 1, characteristic 1: versions from 100, 300 and 200 (inserted
        // out of order); scope 1, characteristic 2: one version from 50.
        AddSpec(101, 1, 1, 100, 10.0, 0x22);
        AddSpec(103, 1, 1, 300, 30.0, 0x2);
        AddSpec(102, 1, 1, 200, 20.0, 0x20);
        AddSpec(201, 1, 2, 50, 5.0, 0x22);
        AddSpec(301, 2, 1, 0, 99.0, 0x22);  // another scope
        // This version starts at 150, between the first two spec limit versions, and each limit
        // has a value of its own, so that two swapped fields would be noticed.
        Insert("secondary_limits", {{"secondary_limit_id", "7"}, {"scope_id", "1"}, {"characteristic_id", "1"},
                                    {"valid_from", "150"}, {"upper_limit_a", "1.5"}, {"lower_limit_a", "-1.5"},
                                    {"upper_limit_b", "2.5"}, {"lower_limit_b", "-2.5"}, {"upper_limit_c", "3.5"},
                                    {"lower_limit_c", "-3.5"}, {"limit_flags", "17"}});
        OpenForReport();
    }
    // The target is half the upper limit and the lower limit is fixed at -1, so a test can work
    // out a whole version from its upper limit: 20 gives a target of 10.
    void AddSpec(int32_t id, int32_t scope, int32_t characteristic, int32_t validFrom, double upper, int32_t flags) {
        Insert("spec_limits", {{"spec_limit_id", std::to_string(id)}, {"scope_id", std::to_string(scope)},
                               {"characteristic_id", std::to_string(characteristic)},
                               {"valid_from", std::to_string(validFrom)}, {"upper_spec_limit", std::to_string(upper)},
                               {"target_value", std::to_string(upper / 2)}, {"lower_spec_limit", "-1"},
                               {"spec_flags", std::to_string(flags)}});
    }
    static SampleRecord At(int32_t scope, int32_t characteristic, int32_t time) {
        SampleRecord sample = Zeroed<SampleRecord>();
        sample.scopeId = scope;
        sample.characteristicId = characteristic;
        sample.sampleTime = time;
        return sample;
    }
};

TEST_F(LimitSets, EachSampleGetsTheLatestVersionAtOrBeforeItsTime) {
    const std::vector<SampleRecord> samples = {At(1, 1, 99),  At(1, 1, 100), At(1, 1, 250), At(1, 1, 299),
                                               At(1, 1, 300), At(1, 1, 5000), At(1, 2, 60),  At(1, 3, 500),
                                               At(2, 1, -10), At(2, 1, 0)};
    // A version holds from its own start: time 100 already gets 101, and 299 still gets 102, which
    // began at 200, while 300 gets 103. Time 99 is before the first version, characteristic 3 has
    // none at all, and scope 2 has one only from 0, so these give 0 and no record.
    const int32_t expectedIds[] = {0, 101, 102, 102, 103, 103, 201, 0, 0, 301};
    void* set = OpenSpecLimitSet(database, samples.data(), static_cast<int32_t>(samples.size()));
    ASSERT_NE(set, nullptr);
    for (size_t i = 0; i < samples.size(); ++i) {
        SCOPED_TRACE(i);
        // A new zeroed record for each lookup shows that a miss leaves the id at 0 instead of a
        // value from the sample before.
        SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
        EXPECT_EQ(GetSpecLimits(set, static_cast<int32_t>(i), &limits), expectedIds[i] != 0 ? 1 : 0);
        EXPECT_EQ(limits.specLimitId, expectedIds[i]);
        if (expectedIds[i] == 0) continue;
        EXPECT_EQ(limits.scopeId, samples[i].scopeId);
        EXPECT_EQ(limits.characteristicId, samples[i].characteristicId);
        EXPECT_LE(limits.validFrom, samples[i].sampleTime);
    }
    SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
    // Index 3 is the sample at time 299, so this must be version 102.
    ASSERT_EQ(GetSpecLimits(set, 3, &limits), 1);
    EXPECT_EQ(limits.upperSpecLimit, 20.0);
    EXPECT_EQ(limits.targetValue, 10.0);
    EXPECT_EQ(limits.lowerSpecLimit, -1.0);
    EXPECT_EQ(limits.specFlags, 0x20);
    EXPECT_EQ(limits.validFrom, 200);
    // Every other byte of the zero-filled record stays zero.
    SpecLimitRecord expected = Zeroed<SpecLimitRecord>();
    expected.specLimitId = 102;
    expected.scopeId = 1;
    expected.characteristicId = 1;
    expected.validFrom = 200;
    expected.upperSpecLimit = 20.0;
    expected.targetValue = 10.0;
    expected.lowerSpecLimit = -1.0;
    expected.specFlags = 0x20;
    // The byte comparison takes in padding and fields not named above. Both records start zeroed,
    // so it fails if the lookup writes anything beyond the expected fields.
    EXPECT_EQ(std::memcmp(&limits, &expected, sizeof limits), 0);
    CloseSpecLimitSet(set);
}

TEST_F(LimitSets, SecondaryLimitsFillTheirOwnLayout) {
    const std::vector<SampleRecord> samples = {At(1, 1, 149), At(1, 1, 150)};
    void* set = OpenSecondaryLimitSet(database, samples.data(), 2);
    SecondaryLimitRecord limits = Zeroed<SecondaryLimitRecord>();
    // Time 149 is one before the version starts. The same record is used again for the hit at 150,
    // so the miss must have left it untouched.
    EXPECT_EQ(GetSecondaryLimits(set, 0, &limits), 0);
    EXPECT_EQ(limits.secondaryLimitId, 0);
    ASSERT_EQ(GetSecondaryLimits(set, 1, &limits), 1);
    SecondaryLimitRecord expected = Zeroed<SecondaryLimitRecord>();
    expected.secondaryLimitId = 7;
    expected.scopeId = 1;
    expected.characteristicId = 1;
    expected.validFrom = 150;
    expected.upperLimitA = 1.5;
    expected.lowerLimitA = -1.5;
    expected.upperLimitB = 2.5;
    expected.lowerLimitB = -2.5;
    expected.upperLimitC = 3.5;
    expected.lowerLimitC = -3.5;
    expected.limitFlags = 17;
    EXPECT_EQ(std::memcmp(&limits, &expected, sizeof expected), 0);
    CloseSecondaryLimitSet(set);
}

TEST_F(LimitSets, LookupsOutsideTheSetFindNothing) {
    const std::vector<SampleRecord> samples = {At(1, 1, 1000)};
    void* spec = OpenSpecLimitSet(database, samples.data(), 1);
    void* secondary = OpenSecondaryLimitSet(database, samples.data(), 1);
    // One zeroed buffer takes every refused lookup, so a single stray byte written by one of them
    // shows in the comparison afterwards.
    std::vector<unsigned char> record(488, 0);
    EXPECT_EQ(GetSpecLimits(spec, -1, record.data()), 0);
    EXPECT_EQ(GetSpecLimits(spec, 1, record.data()), 0);
    EXPECT_EQ(GetSpecLimits(nullptr, 0, record.data()), 0);
    EXPECT_EQ(GetSpecLimits(secondary, 0, record.data()), 0) << "a set of the other kind was read";
    EXPECT_EQ(GetSecondaryLimits(spec, 0, record.data()), 0) << "a set of the other kind was read";
    EXPECT_EQ(record, std::vector<unsigned char>(488, 0));
    // With the right kind of set and a valid index the lookup succeeds, so the refusals above were
    // not due to a set without limits.
    EXPECT_EQ(GetSpecLimits(spec, 0, record.data()), 1);

    // No samples, a null array or a pointer that is not an open store all give a null set, and
    // closing a null set is allowed.
    EXPECT_EQ(OpenSpecLimitSet(database, samples.data(), 0), nullptr);
    EXPECT_EQ(OpenSpecLimitSet(database, nullptr, 1), nullptr);
    int notAStore = 0;
    EXPECT_EQ(OpenSecondaryLimitSet(&notAStore, samples.data(), 1), nullptr);
    CloseSpecLimitSet(nullptr);
    CloseSecondaryLimitSet(nullptr);
    CloseSpecLimitSet(spec);
    CloseSecondaryLimitSet(secondary);
}

TEST_F(LimitSets, OneQueryPerScopeAndCharacteristicWhenTheSetOpens) {
    std::vector<SampleRecord> samples;
    // The samples alternate between characteristics 1 and 2 of one scope, so 500 samples make just
    // two pairs, and two statements are expected.
    for (int32_t t = 0; t < 500; ++t) samples.push_back(At(1, 1 + t % 2, t * 10));
    // Statements traced during SetUp are dropped, so that the count covers the opening of the set
    // alone.
    sqltrace::Clear();
    void* set = OpenSpecLimitSet(database, samples.data(), static_cast<int32_t>(samples.size()));
    EXPECT_EQ(sqltrace::Statements().size(), 2u);
    SpecLimitRecord limits = Zeroed<SpecLimitRecord>();
    for (int32_t i = 0; i < 500; ++i) GetSpecLimits(set, i, &limits);
    EXPECT_EQ(sqltrace::Statements().size(), 2u) << "a lookup went back to the database";
    CloseSpecLimitSet(set);
}

}  // namespace
