/* The progress line: one line on the terminal, redrawn in place. */
#include "progress_line.h"

#include <unistd.h>

namespace sreq {

namespace {
// Draws the step count and elapsed time over one terminal line, and erases it on request or at
// destruction. Drawing sets shown_ and Clear acts only when it is set, so a stream that is no
// terminal receives nothing.
const std::chrono::milliseconds kRedrawInterval(100);
}

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), enabled_(stream != nullptr && ::isatty(::fileno(stream)) == 1) {
    started_ = std::chrono::steady_clock::now();
}

ProgressLine::~ProgressLine() { Clear(); }

void ProgressLine::Update(int64_t busyCalls) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call, or one after Clear, draws at once; a call 40 ms later is dropped.
    if (shown_ && now - lastDrawn_ < kRedrawInterval) return;
    lastDrawn_ = now;
    shown_ = true;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    std::fprintf(stream_, "\rsreq-report: running the report... %lld steps, %.1f s (Ctrl-C cancels)\033[K",
                 static_cast<long long>(busyCalls), seconds);
    std::fflush(stream_);
}

void ProgressLine::Clear() {
    if (!shown_) return;
    shown_ = false;
    std::fputs("\r\033[K", stream_);
    std::fflush(stream_);
}

}  // namespace sreq
