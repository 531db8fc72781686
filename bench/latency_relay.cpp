/* The relay's one thread: ppoll over its sockets, each direction's bytes held
 * in arrival order with the time they may leave. */
#include "latency_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace bench {
namespace {

typedef std::chrono::steady_clock Clock;

/* A direction stops reading while this many bytes wait in it. */
const size_t kMostWaitingBytes = size_t(16) << 20;
/* Connections past this many are refused: a benchmark opens a few. */
const size_t kMostLinks = 64;

struct Chunk {
    Clock::time_point due;
    std::string bytes;
    size_t sent = 0;
};

/* One way of a link: bytes read from `from`, written to `to` when due. */
struct Direction {
    int from = -1, to = -1;
    std::deque<Chunk> waiting;
    size_t waitingBytes = 0;
    bool ended = false;     // `from` gave its end (or failed)
    bool shutDown = false;  // the end was passed on to `to`
};

struct Link {
    int client = -1, server = -1;
    Direction ways[2];
    bool broken = false;
    ~Link() {
        if (client >= 0) close(client);
        if (server >= 0) close(server);
    }
};

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void SetNoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

/* Connects to the target; blocking, as loopback answers at once. -1 on failure. */
int ConnectTarget(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = Loopback(port);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Reads what `way.from` has into a chunk due `delay` from now. */
void ReadInto(Direction& way, std::chrono::microseconds delay, bool& broken) {
    char buffer[65536];
    const ssize_t got = read(way.from, buffer, sizeof buffer);
    if (got > 0) {
        way.waiting.push_back(Chunk{Clock::now() + delay, std::string(buffer, static_cast<size_t>(got)), 0});
        way.waitingBytes += static_cast<size_t>(got);
    } else if (got == 0) {
        way.ended = true;
    } else if (errno != EAGAIN && errno != EINTR) {
        broken = true;
    }
}

/* Writes the chunks that are due; passes the end on once all is written. */
void WriteDue(Direction& way, bool& broken) {
    const Clock::time_point now = Clock::now();
    while (!way.waiting.empty() && way.waiting.front().due <= now) {
        Chunk& chunk = way.waiting.front();
        const ssize_t put = send(way.to, chunk.bytes.data() + chunk.sent, chunk.bytes.size() - chunk.sent, MSG_NOSIGNAL);
        if (put < 0) {
            if (errno != EAGAIN && errno != EINTR) broken = true;
            return;
        }
        chunk.sent += static_cast<size_t>(put);
        way.waitingBytes -= static_cast<size_t>(put);
        if (chunk.sent < chunk.bytes.size()) return;
        way.waiting.pop_front();
    }
    if (way.waiting.empty() && way.ended && !way.shutDown) {
        shutdown(way.to, SHUT_WR);
        way.shutDown = true;
    }
}

bool Finished(const Link& link) { return link.broken || (link.ways[0].shutDown && link.ways[1].shutDown); }

}  // namespace

bool LatencyRelay::Start(int targetPort, std::chrono::microseconds delay, std::string& error) {
    Stop();
    targetPort_ = targetPort;
    delay_ = delay;
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 16) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
        error = std::string("the relay cannot listen on 127.0.0.1: ") + std::strerror(errno);
        Stop();
        return false;
    }
    SetNonBlocking(listener_);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread(&LatencyRelay::Serve, this);
    return true;
}

void LatencyRelay::Stop() {
    if (thread_.joinable()) {
        const char stop = 's';
        if (write(wake_[1], &stop, 1) != 1) {
            // The pipe is empty and ours: a write fails only when it is gone, and then so is the wait on it.
        }
        thread_.join();
    }
    for (int* fd : {&listener_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) close(*fd);
        *fd = -1;
    }
    port_ = 0;
}

void LatencyRelay::Serve() {
    std::vector<std::unique_ptr<Link>> links;
    std::vector<pollfd> polled;
    for (;;) {
        // What each socket waits for, and the time the earliest held chunk is due.
        polled.assign({{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}});
        Clock::time_point wakeAt = Clock::time_point::max();
        for (const auto& link : links) {
            short client = 0, server = 0;
            const Direction& up = link->ways[0];    // client -> server
            const Direction& down = link->ways[1];  // server -> client
            if (!up.ended && up.waitingBytes < kMostWaitingBytes) client |= POLLIN;
            if (!down.ended && down.waitingBytes < kMostWaitingBytes) server |= POLLIN;
            for (const Direction* way : {&up, &down}) {
                if (way->waiting.empty()) continue;
                const Clock::time_point due = way->waiting.front().due;
                if (due <= Clock::now()) (way == &up ? server : client) |= POLLOUT;
                else if (due < wakeAt) wakeAt = due;
            }
            polled.push_back({link->client, client, 0});
            polled.push_back({link->server, server, 0});
        }
        timespec timeout{};
        timespec* wait = nullptr;
        if (wakeAt != Clock::time_point::max()) {
            const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(wakeAt - Clock::now()).count();
            timeout.tv_sec = left > 0 ? static_cast<time_t>(left / 1000000000) : 0;
            timeout.tv_nsec = left > 0 ? static_cast<long>(left % 1000000000) : 0;
            wait = &timeout;
        }
        if (ppoll(polled.data(), polled.size(), wait, nullptr) < 0 && errno != EINTR) return;
        if (polled[0].revents != 0) return;  // Stop
        if (polled[1].revents & POLLIN) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                std::unique_ptr<Link> link(new Link());
                link->client = client;
                link->server = links.size() < kMostLinks ? ConnectTarget(targetPort_) : -1;
                if (link->server >= 0) {
                    for (int fd : {link->client, link->server}) {
                        SetNonBlocking(fd);
                        SetNoDelay(fd);
                    }
                    link->ways[0].from = link->ways[1].to = link->client;
                    link->ways[0].to = link->ways[1].from = link->server;
                    links.push_back(std::move(link));
                }
            }
        }
        for (size_t i = 0; i < links.size(); ++i) {
            Link& link = *links[i];
            const short clientEvents = polled[2 + 2 * i].revents, serverEvents = polled[3 + 2 * i].revents;
            if (clientEvents & (POLLIN | POLLHUP | POLLERR)) ReadInto(link.ways[0], delay_, link.broken);
            if (serverEvents & (POLLIN | POLLHUP | POLLERR)) ReadInto(link.ways[1], delay_, link.broken);
            WriteDue(link.ways[0], link.broken);
            WriteDue(link.ways[1], link.broken);
        }
        for (size_t i = links.size(); i-- > 0;)
            if (Finished(*links[i])) links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

}  // namespace bench
