/* The demo database: a small plant with three lines (scopes), six
 * characteristics, twelve items with reassignments, sampling requirements
 * from hourly to once a shift, and three weeks of samples with gaps, late
 * samples, shared subgroups and some values out of specification. The data
 * comes from a fixed seed and integer arithmetic only, so it is the same on
 * every machine, and so is the demo report. */
#ifndef SREQ_REPORT_DEMO_DATA_H
#define SREQ_REPORT_DEMO_DATA_H

#include <cstdint>
#include <string>
#include <vector>

namespace sreq {

/* Where the generated rows go: a store writer, or a test's collector. */
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual bool Insert(const std::string& table, const std::vector<std::string>& columns,
                        const std::vector<std::string>& values, std::string& error) = 0;
};

/* The demo's fixed times, as ISO-8601 UTC. */
extern const char* const kDemoDataStart;    // first assignments and samples
extern const char* const kDemoWindowStart;  // the demo report's window
extern const char* const kDemoWindowEnd;
extern const char* const kDemoClock;        // the pinned clock; no sample lies later

/* Writes the whole demo data set into `sink`. Returns false with `error` set
 * when the sink refuses a row. */
bool WriteDemoData(RecordSink& sink, std::string& error);

}  // namespace sreq

#endif
