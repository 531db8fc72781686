/* The test host's services: trace, busy cursor, cancel poll, clock,
 * capability indices, keyboard and cursor, every call recorded in order. */
#include <cstdio>

#include "host_services.h"
#include "platform.h"
#include "test_host_state.h"

namespace testhost {

// Stands in for the host's service functions: the extern "C" entry points append an event string
// to one shared state and take their answers from fields of that state or from constants. A test
// writes the script through the setters, the entry points advance the counters, and the accessors
// return the recorded events, polls and capability calls. The state is created on first use and
// not destroyed, so references to it stay good until the process ends.
HostState& State() {
    static HostState* state = new HostState();
    return *state;
}

void Record(const std::string& event) { State().events.push_back(event); }

const std::vector<std::string>& Events() { return State().events; }

std::vector<std::string> EventsStartingWith(const std::string& prefix) {
    std::vector<std::string> matching;
    for (const std::string& event : State().events)
        if (event.compare(0, prefix.size(), prefix) == 0) matching.push_back(event);
    return matching;
}

std::vector<std::string> Traces() {
    std::vector<std::string> names;
    // The prefix is 11 characters long. An event for an unexpected module shares it and comes out
    // as "with module ...", so a wrong module name shows up as an extra entry.
    for (const std::string& event : EventsStartingWith("TraceEnter ")) names.push_back(event.substr(11));
    return names;
}

void* CursorBefore() { return reinterpret_cast<void*>(static_cast<intptr_t>(0x1000)); }

void CancelAtPoll(int32_t poll) { State().cancelAtPoll = poll; }
int32_t PollCount() { return State().polls; }
// The read position goes back to 0, so a new script starts at its first reading. CurrentTime needs
// at least one reading.
void SetClock(std::vector<int32_t> readings) {
    State().clock = std::move(readings);
    State().clockReadings = 0;
}
void HoldEscape(int32_t polls) { State().escapePolls = polls; }
const std::vector<CapabilityCall>& CapabilityCalls() { return State().capabilityCalls; }

namespace {
#ifndef _WIN32
std::string Hex(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}
#endif

double Capability(char which, double upper, double target, double lower, int32_t flags, double mean,
                  double deviation) {
    State().capabilityCalls.push_back({which, upper, target, lower, flags, mean, deviation});
    Record(std::string("Capability") + which);
    return which == 'A' ? kCapabilityA : kCapabilityB;
}
}  // namespace

}  // namespace testhost

using namespace testhost;

extern "C" {

void HOSTAPI TraceEnter(const char* moduleName, const char* functionName) {
    if (std::string(moduleName) != "tovSReqCompliance") Record("TraceEnter with module " + std::string(moduleName));
    Record(std::string("TraceEnter ") + functionName);
}

/* Every busy call returns the cursor that showed before the call began, as
 * the busy cursor was up ever since. */
void* HOSTAPI BeginBusy(int32_t) {
    Record("BeginBusy");
    return CursorBefore();
}

int32_t HOSTAPI CheckCancel(void*, int32_t kind) {
    ++State().polls;
    Record("CheckCancel " + std::to_string(kind));
    // The counter is raised before the comparison, so polls are numbered from 1 and a setting of 0
    // matches none. The test is for equality: after poll 3 has cancelled, poll 4 returns 0 again.
    return State().polls == State().cancelAtPoll ? 1 : 0;
}

double HOSTAPI CapabilityIndexA(double upper, double target, double lower, int32_t flags, double mean,
                                double deviation) {
    return Capability('A', upper, target, lower, flags, mean, deviation);
}

double HOSTAPI CapabilityIndexB(double upper, double target, double lower, int32_t flags, double mean,
                                double deviation) {
    return Capability('B', upper, target, lower, flags, mean, deviation);
}

int32_t HOSTAPI CurrentTime(void) {
    HostState& state = State();
    // Past the end the index stays on the last reading: with {10, 20} the third call gives 20.
    const size_t index = state.clockReadings < state.clock.size() ? state.clockReadings : state.clock.size() - 1;
    ++state.clockReadings;
    Record("CurrentTime");
    return state.clock[index];
}

/* On Windows the module reads the keyboard and sets the cursor through
 * user32 itself. */
#ifndef _WIN32
int16_t GetAsyncKeyState(int32_t key) {
    Record("GetAsyncKeyState " + std::to_string(key));
    if (State().escapePolls > 0) {
        --State().escapePolls;
        // The top bit of the 16-bit result means that the key is down.
        return static_cast<int16_t>(0x8000);
    }
    return 0;
}

void* SetCursor(void* cursor) {
    Record("SetCursor " + Hex(cursor));
    return nullptr;
}
#endif

}  // extern "C"
