/* A loopback TCP relay that stands for a network link of a given one-way
 * delay: it listens on 127.0.0.1 at a port of its own choosing, connects
 * every client it accepts to a target port on 127.0.0.1, and passes the
 * bytes of each direction on once they have waited `delay` since they
 * arrived. It serves its connections on one thread of its own from Start
 * until Stop (or its destruction), and never reaches beyond the loopback
 * address. */
#ifndef BENCH_LATENCY_RELAY_H
#define BENCH_LATENCY_RELAY_H

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace bench {

class LatencyRelay {
public:
    LatencyRelay() = default;
    LatencyRelay(const LatencyRelay&) = delete;
    LatencyRelay& operator=(const LatencyRelay&) = delete;
    ~LatencyRelay() { Stop(); }

    /* Starts relaying to 127.0.0.1:`targetPort` with `delay` each way.
     * False with `error` set when it cannot listen. */
    bool Start(int targetPort, std::chrono::microseconds delay, std::string& error);
    /* Closes every connection and the listening socket, and ends the thread. */
    void Stop();
    /* The port it listens on (after Start). */
    int Port() const { return port_; }

private:
    void Serve();

    int listener_ = -1;
    int wake_[2] = {-1, -1};  // Stop writes to wake_[1] to end Serve's wait
    int port_ = 0, targetPort_ = 0;
    std::chrono::microseconds delay_{0};
    std::thread thread_;
};

}  // namespace bench

#endif
