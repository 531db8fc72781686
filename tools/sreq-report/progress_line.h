/* The progress line on stderr while a report runs on a terminal. */
#ifndef SREQ_REPORT_PROGRESS_LINE_H
#define SREQ_REPORT_PROGRESS_LINE_H

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace sreq {

class ProgressLine {
public:
    /* Shows nothing unless `stream` is a terminal. */
    explicit ProgressLine(std::FILE* stream);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool enabled() const { return enabled_; }

    /* Called on every busy call of the module; redraws a few times a second. */
    void Update(int64_t busyCalls);

    /* Removes the line, leaving the cursor at the start of an empty line. */
    void Clear();

private:
    std::FILE* stream_;
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDrawn_;
};

}  // namespace sreq

#endif
