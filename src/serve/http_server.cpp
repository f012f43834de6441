#include "serve/http_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

#include "serve/event_stream.h"
#include "serve/mhd_library.h"
#include "serve/web_files.h"
#include "util/helpers.h"

namespace {

int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A connection over the limit is marked in its socket context.
void* const Admitted = reinterpret_cast<void*>(1);
void* const OverLimit = reinterpret_cast<void*>(2);
// The request context of a request whose headers are in, and of one that
// has been answered.
int HeadersMark = 0;
int AnsweredMark = 0;

// What a stream or a stored file hands the library at a time.
constexpr std::size_t StreamBlock = 8 * 1024;

// A stored file as it is sent: read in blocks, converted to UTF-8.
struct FileSend {
    int fd;
    StoredTextConverter converter;
    std::string out;
    std::size_t outAt = 0;
    bool ended = false;
    FileSend(int f, Charset c) : fd(f), converter(c) {}
    ~FileSend() { ::close(fd); }
};

ssize_t readFile(void* cls, uint64_t, char* buf, size_t max) {
    FileSend& f = *static_cast<FileSend*>(cls);
    while (f.outAt >= f.out.size()) {
        if (f.ended) return MHD_CONTENT_READER_END_OF_STREAM;
        f.out.clear();
        f.outAt = 0;
        uint8_t block[16 * 1024];
        ssize_t n;
        do {
            n = ::read(f.fd, block, sizeof block);
        } while (n < 0 && errno == EINTR);
        if (n < 0) return MHD_CONTENT_READER_END_WITH_ERROR;
        if (n == 0) {
            f.converter.finish(f.out);
            f.ended = true;
        } else {
            f.converter.convert(block, static_cast<std::size_t>(n), f.out);
        }
    }
    const std::size_t n = std::min(max, f.out.size() - f.outAt);
    std::memcpy(buf, f.out.data() + f.outAt, n);
    f.outAt += n;
    return static_cast<ssize_t>(n);
}

void freeFile(void* cls) { delete static_cast<FileSend*>(cls); }

void freeBody(void* cls) { delete static_cast<std::string*>(cls); }

enum MHD_Result collectArgument(void* cls, enum MHD_ValueKind, const char* key, const char* value) {
    auto& query = *static_cast<std::vector<std::pair<std::string_view, std::string_view>>*>(cls);
    if (query.size() < 32) query.emplace_back(key ? key : "", value ? value : "");
    return MHD_YES;
}

std::string_view headerValue(MHD_Connection* c, const char* name) {
    const char* v = mhd().lookup_connection_value(c, MHD_HEADER_KIND, name);
    return v ? std::string_view(v) : std::string_view();
}

// The header is in the request, with a value other than an empty one.
bool hasBody(MHD_Connection* c) {
    const std::string_view length = headerValue(c, MHD_HTTP_HEADER_CONTENT_LENGTH);
    return !headerValue(c, MHD_HTTP_HEADER_TRANSFER_ENCODING).empty() ||
           (!length.empty() && length.find_first_not_of('0') != std::string_view::npos);
}

extern "C" {

size_t onUnescape(void*, struct MHD_Connection*, char* s) { return decodePercentEscapes(s); }

enum MHD_Result onRequest(void* cls, struct MHD_Connection* connection, const char* url, const char* method,
                          const char*, const char*, size_t* uploadSize, void** requestContext) {
    auto* server = static_cast<WebServer*>(cls);
    // The first call brings the headers; a request without a body is
    // answered on the next one, so that the connection is kept for more.
    if (*requestContext == nullptr) {
        *requestContext = &HeadersMark;
        if (!hasBody(connection)) return MHD_YES;
    } else if (*requestContext == &AnsweredMark) {
        *uploadSize = 0;  // a body is not read
        return MHD_YES;
    }
    *requestContext = &AnsweredMark;
    return server->answer(connection, url, method) ? MHD_YES : MHD_NO;
}

ssize_t onStreamRead(void* cls, uint64_t, char* buf, size_t max);
void onStreamFree(void* cls);

void onConnection(void* cls, struct MHD_Connection*, void** socketContext,
                  enum MHD_ConnectionNotificationCode code) {
    auto* server = static_cast<WebServer*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED)
        server->connectionStarted(socketContext);
    else
        server->connectionClosed();
}

}  // extern "C"

}  // namespace

struct WebServer::Stream {
    WebServer* server;
    MHD_Connection* connection;
    EventStream events;
    bool waiting = false;     // suspended until the waker sees something new
    bool clientGone = false;  // the client closed its end while the stream waited
    bool cutOff = false;      // at the end: too far behind to be waited for
    Stream(WebServer* s, MHD_Connection* c, const WebPublisher& p, uint64_t from, EventCache* cache)
        : server(s), connection(c), events(p, from, monotonicMs(), cache) {}
};

namespace {
extern "C" ssize_t onStreamRead(void* cls, uint64_t, char* buf, size_t max) {
    auto* stream = static_cast<WebServer::Stream*>(cls);
    return stream->server->readStream(*stream, buf, max);
}
extern "C" void onStreamFree(void* cls) {
    auto* stream = static_cast<WebServer::Stream*>(cls);
    stream->server->streamDone(stream);
}
}  // namespace

int WebServer::listenOn(const WebOptions& options, std::string& error, uint16_t& port) {
    const std::string where =
        "--http " +
        (options.address.find(':') != std::string::npos ? "[" + options.address + "]" : options.address) +
        ":" + std::to_string(options.port);
    std::string why;
    if (!loadMhdLibrary(why)) {
        error = where + ": " + why;
        return -1;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const int rc =
        ::getaddrinfo(options.address.c_str(), std::to_string(options.port).c_str(), &hints, &list);
    if (rc != 0) {
        error = where + ": " + ::gai_strerror(rc);
        return -1;
    }
    int fd = -1;
    int lastErrno = 0;
    for (addrinfo* a = list; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            lastErrno = errno;
            continue;
        }
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0 || ::listen(fd, 64) != 0) {
            lastErrno = errno;
            ::close(fd);
            fd = -1;
        }
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        error = where + ": " + std::strerror(lastErrno);
        return -1;
    }
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    port = bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port)
                                       : ntohs(reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    return fd;
}

WebServer::WebServer(WebSite& site, const WebPublisher& publisher) : site_(site), publisher_(publisher) {
    site_.setServerStats(&stats_);
}

WebServer::~WebServer() { stop(); }

bool WebServer::start(int listenFd, std::string& error) {
    // The server's threads take no stop signal: it goes to the receive loop,
    // whose poll it ends.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    sigaddset(&blocked, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listenFd, reinterpret_cast<sockaddr*>(&bound), &length);
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME;
    if (bound.ss_family == AF_INET6) flags |= MHD_USE_IPv6;
    daemon_ = mhd().start_daemon(flags, 0, nullptr, nullptr, onRequest, this, MHD_OPTION_LISTEN_SOCKET,
                                 static_cast<MHD_socket>(listenFd), MHD_OPTION_CONNECTION_LIMIT,
                                 AcceptedConnections, MHD_OPTION_CONNECTION_MEMORY_LIMIT, ConnectionMemory,
                                 MHD_OPTION_CONNECTION_TIMEOUT, TimeoutSeconds, MHD_OPTION_NOTIFY_CONNECTION,
                                 onConnection, this, MHD_OPTION_UNESCAPE_CALLBACK, onUnescape, nullptr,
                                 MHD_OPTION_END);
    if (daemon_) waker_ = std::thread([this] { wakeStreams(); });
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!daemon_) {
        ::close(listenFd);
        error = "--http: the HTTP server could not start";
        return false;
    }
    return true;
}

void WebServer::connectionStarted(void** context) {
    const uint64_t open = stats_.clients.fetch_add(1) + 1;
    *context = open > MaxClients ? OverLimit : Admitted;
}

void WebServer::connectionClosed() { stats_.clients.fetch_sub(1); }

int WebServer::answer(MHD_Connection* connection, const char* url, const char* method) {
    WebResponse response;
    const MHD_ConnectionInfo* info =
        mhd().get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    const bool overLimit = info && info->socket_context == OverLimit;
    const std::string_view methodName(method ? method : "");
    if (overLimit) {
        ++stats_.refused;
        errorPage(503, response);
        response.headers.emplace_back("Retry-After", "10");
    } else if (hasBody(connection) && (methodName == "GET" || methodName == "HEAD")) {
        errorPage(413, response);  // a GET carries no body here
    } else {
        WebRequest request;
        request.method = methodName;
        request.path = url ? url : "";
        request.host = headerValue(connection, MHD_HTTP_HEADER_HOST);
        request.lastEventId = headerValue(connection, "Last-Event-ID");
        mhd().get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collectArgument, &request.query);
        site_.handle(request, response);
    }
    const bool head = methodName == "HEAD";

    MHD_Response* r = nullptr;
    if (response.kind == WebResponse::Body::File && !head) {
        r = mhd().create_response_from_callback(MHD_SIZE_UNKNOWN, StreamBlock, readFile,
                                                new FileSend(response.fd, site_.config().charset), freeFile);
    } else if (response.kind == WebResponse::Body::Events && !head && !stopping_) {
        auto* stream = new Stream(this, connection, publisher_, response.eventsFrom, &events_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            streams_.push_back(stream);
        }
        ++stats_.streams;
        r = mhd().create_response_from_callback(MHD_SIZE_UNKNOWN, StreamBlock, onStreamRead, stream,
                                                onStreamFree);
        if (!r) streamDone(stream);
    } else if (!response.persistent.empty()) {
        r = mhd().create_response_from_buffer(response.persistent.size(),
                                              const_cast<char*>(response.persistent.data()),
                                              MHD_RESPMEM_PERSISTENT);
    } else {
        if (response.kind == WebResponse::Body::File) ::close(response.fd);
        // The page is handed over, not copied: a list of 1,000 stations is large.
        auto* body = new std::string(std::move(response.body));
        r = mhd().create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), freeBody,
                                                                     body);
        if (!r) delete body;
    }
    if (!r) return 0;
    mhd().add_response_header(r, MHD_HTTP_HEADER_CONTENT_TYPE, response.contentType.c_str());
    mhd().add_response_header(r, "Content-Security-Policy", site_.securityPolicy().c_str());
    mhd().add_response_header(r, "X-Content-Type-Options", "nosniff");
    mhd().add_response_header(r, "Referrer-Policy", "no-referrer");
    mhd().add_response_header(r, MHD_HTTP_HEADER_CACHE_CONTROL,
                              response.immutable ? "public, max-age=86400" : "no-store");
    if (response.kind == WebResponse::Body::Events) mhd().add_response_header(r, "X-Accel-Buffering", "no");
    for (const auto& [name, value] : response.headers)
        mhd().add_response_header(r, name.c_str(), value.c_str());
    if (overLimit || response.status == 413)
        mhd().add_response_header(r, MHD_HTTP_HEADER_CONNECTION, "close");
    const MHD_Result queued = mhd().queue_response(connection, static_cast<unsigned>(response.status), r);
    mhd().destroy_response(r);
    return queued == MHD_YES;
}

long WebServer::readStream(Stream& stream, char* buf, std::size_t max) {
    struct Inside {
        std::atomic<int>& n;
        explicit Inside(std::atomic<int>& c) : n(c) { ++n; }
        ~Inside() { --n; }
    } inside(inReader_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stream.clientGone) return MHD_CONTENT_READER_END_WITH_ERROR;
        if (stream.cutOff) return MHD_CONTENT_READER_END_OF_STREAM;
    }
    const std::size_t n = stream.events.fill(buf, max, monotonicMs());
    if (const uint64_t lost = stream.events.takeLost()) stats_.linesLost += lost;
    if (n > 0) return static_cast<long>(n);
    // At the end the stream gets the lines it has not had yet, then ends.
    if (stopping_) return MHD_CONTENT_READER_END_OF_STREAM;
    // Nothing to send: wait, suspended, until the waker finds something.
    mhd().suspend_connection(stream.connection);
    std::lock_guard<std::mutex> lock(mutex_);
    stream.waiting = true;
    return 0;
}

void WebServer::streamDone(Stream* stream) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        streams_.erase(std::remove(streams_.begin(), streams_.end(), stream), streams_.end());
    }
    --stats_.streams;
    delete stream;
}

// Resumes the waiting streams that have something to send (all: every one).
// A suspended connection is not touched by the library, so its stream
// stays until it is resumed; the resuming happens outside the lock.
// The library does not see a client close a suspended connection, so the
// waker looks at the sockets itself: a stream's client sends nothing after
// its request, so anything readable on the socket is its end.
void WebServer::resumeWaiting(bool all) {
    std::vector<MHD_Connection*> resume;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const int64_t now = monotonicMs();
        for (Stream* s : streams_) {
            if (!s->waiting) continue;
            const MHD_ConnectionInfo* info =
                mhd().get_connection_info(s->connection, MHD_CONNECTION_INFO_CONNECTION_FD);
            if (info) {
                pollfd p{info->connect_fd, POLLIN | POLLRDHUP, 0};
                if (::poll(&p, 1, 0) > 0) s->clientGone = true;
            }
            if (!(all || s->clientGone || s->events.pending(now))) continue;
            s->waiting = false;
            resume.push_back(s->connection);
        }
    }
    for (MHD_Connection* c : resume) mhd().resume_connection(c);
}

void WebServer::wakeStreams() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, std::chrono::milliseconds(WakeIntervalMs));
        if (stopping_) break;
        lock.unlock();
        resumeWaiting(false);
        lock.lock();
    }
}

void WebServer::stop() {
    if (!daemon_) return;
    stopping_ = true;
    wake_.notify_all();
    if (waker_.joinable()) waker_.join();
    // A stream that has kept up sends the last lines and ends; one further
    // behind than that ends now, and the program does not wait for a client
    // that reads slowly. None may stay suspended when the library stops.
    constexpr uint64_t CloseEnough = 100;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const uint64_t next = publisher_.ring().next();
        for (Stream* s : streams_) s->cutOff = next - s->events.position() > CloseEnough;
    }
    for (int i = 0; i < 100; ++i) {
        resumeWaiting(true);
        bool open = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (Stream* s : streams_) open = open || !s->cutOff;
        }
        if (!open) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 100; ++i) {
        resumeWaiting(true);
        bool waiting = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (Stream* s : streams_) waiting = waiting || s->waiting;
        }
        if (!waiting && inReader_ == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    resumeWaiting(true);
    mhd().stop_daemon(daemon_);
    daemon_ = nullptr;
}

namespace {
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

std::size_t decodePercentEscapes(char* s) {
    char* out = s;
    for (const char* in = s; *in;) {
        if (in[0] == '%' && hexValue(in[1]) >= 0 && hexValue(in[2]) >= 0) {
            const int v = hexValue(in[1]) * 16 + hexValue(in[2]);
            if (v != 0) {
                *out++ = static_cast<char>(v);
                in += 3;
                continue;
            }
        }
        *out++ = *in++;
    }
    *out = '\0';
    return static_cast<std::size_t>(out - s);
}

Str255 webStartLine(const WebOptions& options, uint16_t port) {
    Str255 line = " Web-Ansicht: http://";
    const bool v6 = options.address.find(':') != std::string::npos;
    if (v6) appendText(line, "[");
    appendText(line, options.address);
    if (v6) appendText(line, "]");
    appendText(line, ":");
    appendText(line, std::to_string(port));
    appendText(line, isLoopbackAddress(options.address) ? "/ (nur lesend, nur von diesem Rechner)"
                                                        : "/ aus dem Netz erreichbar, nur lesend");
    return line;
}
