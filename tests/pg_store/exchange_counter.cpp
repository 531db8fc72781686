/* One thread accepts; each connection has a thread per direction, blocking
 * on its read. A direction marks who sent last before it passes the bytes
 * on, so the answer to a request is always counted after the request. */
#include "exchange_counter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pg_test {

// A descriptor of -1 was never opened. This also cleans up when Accept drops a link whose
// connection to the server failed.
ExchangeCounter::Link::~Link() {
    if (client >= 0) close(client);
    if (server >= 0) close(server);
}

namespace {

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A send may take only part of the bytes, so it repeats until all are gone. MSG_NOSIGNAL turns a
// closed peer into an error return instead of a signal that would end the test process.
bool WriteAll(int fd, const char* bytes, size_t size) {
    while (size > 0) {
        const ssize_t written = send(fd, bytes, size, MSG_NOSIGNAL);
        if (written <= 0) return false;
        bytes += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

}  // namespace

ExchangeCounter::~ExchangeCounter() { Stop(); }

bool ExchangeCounter::Start(int targetPort, std::string& error) {
    targetPort_ = targetPort;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system pick a free port; getsockname then reads back which one it was. All
    // this is stored before the thread starts, so Accept can read it without the lock.
    sockaddr_in address = Loopback(0);
    socklen_t size = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        error = std::string("the counting relay cannot listen: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
    return true;
}

void ExchangeCounter::Accept() {
    while (!stopping_) {
        pollfd waiting = {listener_, POLLIN, 0};
        // Waits at most 50 ms at a time, so that a stop is noticed even when no client comes.
        if (poll(&waiting, 1, 50) <= 0) continue;
        const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::unique_ptr<Link> link(new Link());
        link->client = client;
        link->server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in target = Loopback(targetPort_);
        if (link->server < 0 || connect(link->server, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
            continue;  // the client sees its connection closed
        int on = 1;
        // Without this, small messages could be held back to be merged with later ones.
        setsockopt(link->client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(link->server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard<std::mutex> lock(mutex_);
        // The reference stays valid when the vector grows, since only the owning pointers move and
        // not the links.
        Link& held = *link;
        links_.push_back(std::move(link));
        threads_.emplace_back([this, &held] { Pump(held, true); });
        threads_.emplace_back([this, &held] { Pump(held, false); });
    }
}

void ExchangeCounter::Pump(Link& link, bool fromClient) {
    const int from = fromClient ? link.client : link.server, to = fromClient ? link.server : link.client;
    char buffer[65536];
    for (;;) {
        const ssize_t got = recv(from, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Only the first bytes after a client's message count. An answer arriving in two reads
            // adds 1, and so do two requests sent before any answer.
            if (!fromClient && link.clientSentLast) ++link.roundTrips;
            link.clientSentLast = fromClient;
        }
        if (!WriteAll(to, buffer, static_cast<size_t>(got))) break;
    }
    // Passes the end of the stream on, while the other direction can still deliver what is under
    // way.
    shutdown(to, SHUT_WR);
}

// The order matters. The acceptor ends first, so no link or thread is added later; the shutdowns
// wake the blocked reads; the sockets are closed only once no thread uses them. A second call, as
// from the destructor, finds nothing left to do.
void ExchangeCounter::Stop() {
    stopping_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const std::unique_ptr<Link>& link : links_) {
            shutdown(link->client, SHUT_RDWR);
            shutdown(link->server, SHUT_RDWR);
        }
    }
    // Joined without the lock, because a pump may need it to finish.
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
    links_.clear();
    if (listener_ >= 0) close(listener_);
    listener_ = -1;
}

// Must be called before Stop, which discards the links and their counts.
std::vector<int> ExchangeCounter::RoundTrips() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<int> counts;
    for (const std::unique_ptr<Link>& link : links_) counts.push_back(link->roundTrips);
    return counts;
}

}  // namespace pg_test
