/* The progress line: one line on the terminal, redrawn in place. */
#include "progress_line.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace sreq {

namespace {
const std::chrono::milliseconds kRedrawInterval(100);

/* Whether `stream` is a terminal: a console on Windows (whose escape
 * sequences, which redraw the line, are switched on), a tty elsewhere. */
bool IsTerminal(std::FILE* stream) {
#if defined(_WIN32)
    const HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (!GetConsoleMode(console, &mode)) return false;
    SetConsoleMode(console, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    return true;
#else
    return ::isatty(::fileno(stream)) == 1;
#endif
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* stream)
    : stream_(stream), enabled_(stream != nullptr && IsTerminal(stream)) {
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
