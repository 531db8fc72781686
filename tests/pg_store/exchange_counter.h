/* A loopback TCP relay that counts a client's round trips to a server: it
 * passes the bytes of each client it accepts on to 127.0.0.1 at a target
 * port and back, unchanged and at once, and counts for each connection the
 * server's answers, every time the server sends after the client did. A
 * message no answer follows (libpq's goodbye) counts for nothing. */
#ifndef TESTS_PG_STORE_EXCHANGE_COUNTER_H
#define TESTS_PG_STORE_EXCHANGE_COUNTER_H

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace pg_test {

class ExchangeCounter {
public:
    ExchangeCounter() = default;
    ExchangeCounter(const ExchangeCounter&) = delete;
    ExchangeCounter& operator=(const ExchangeCounter&) = delete;
    ~ExchangeCounter();

    /* Listens on 127.0.0.1 at a port of its own for clients of
     * 127.0.0.1:`targetPort`; false with `error` set when it cannot. */
    bool Start(int targetPort, std::string& error);
    /* Ends every connection and the listening socket, and their threads. */
    void Stop();
    int Port() const { return port_; }
    /* The round trips of each connection accepted so far, in their order. */
    std::vector<int> RoundTrips() const;

private:
    /* One client's connection: its sockets and its count. */
    struct Link {
        int client = -1, server = -1;
        bool clientSentLast = false;
        int roundTrips = 0;
        ~Link();
    };
    void Accept();
    void Pump(Link& link, bool fromClient);

    int listener_ = -1, targetPort_ = 0, port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Link>> links_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

}  // namespace pg_test

#endif
