// The control channel: the lab bench of the simulated board. A Unix stream socket taking one
// command a line from any number of local clients; each line gets one answer block ending in a
// line holding a single ".". Answer lines that begin with "." are sent with one more "." in front.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/board/board.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/internal/snmp_host.h"
#include "host/os/kernel/kernel.h"

namespace board {
namespace {

// Counts the bytes kept of one line without its newline; a carriage return before the newline
// counts too.
constexpr size_t kMaxLine = 4096;
constexpr size_t kMaxClients = 16;

// Declared ahead because the command constants need their handlers, while the handlers call
// usage() on those same constants.
std::string tasksCommand(const std::vector<std::string> &words);
std::string resetCommand(const std::vector<std::string> &words);
std::string timeScaleCommand(const std::vector<std::string> &words);
std::string helpCommand(const std::vector<std::string> &words);

// The channel's own commands.
const ControlCommand kHelp{"help", "", "one line per command: its name, arguments and help",
                           helpCommand};
const ControlCommand kTasks{
    "tasks", "",
    "the kernel's tasks in creation order: a header NAME PRI STACK STATE, then one line per task "
    "with its name, priority, stack size in bytes and state (READY, PEND, DELAY, SUSPEND, PEND+T "
    "for a timed pend, +S when also suspended, DEAD)",
    tasksCommand};
const ControlCommand kReset{
    "reset", "cold|warm",
    "resets the board: cold as a power cycle (RAM cleared), answering \"resetting (cold)\"; warm "
    "as software does (RAM kept), answering \"resetting (warm)\"",
    resetCommand};
const ControlCommand kSnmp{
    "snmp", "",
    "the SNMP agent: agent-port (the UDP port bound, 0 before the agent starts), trap-port, "
    "agent-state (starting, retrying while its port is taken, listening), the routes it serves "
    "(host-route ADDR:PORT, sc2-route 161), then the snmp group's counters "
    "(snmpInPkts, snmpInBadCommunityNames, snmpInASNParseErrs, ...) as "
    "NAME VALUE lines",
    [](const std::vector<std::string> &words) {
        return words.size() > 1 ? kSnmp.usage() : host::snmp::status();
    }};
const ControlCommand kTimeScale{
    "time-scale", "[FACTOR]",
    "the time scale of ticks and timers in force (%g, e.g. 1 or 100); with FACTOR (a positive "
    "number up to 100, as --time-scale takes) sets it first",
    timeScaleCommand};

// Read by the system tests, which wait on target time (a loaded host runs the board slowly).
const ControlCommand kTargetTime{
    "target-time", "",
    "the board's target time since the process began, in seconds with nine decimals: what its "
    "ticks, timers and time-outs follow",
    [](const std::vector<std::string> &words) {
        // Naming the constant inside its own initializer works because the body runs only when the
        // command is called, long after construction.
        if (words.size() > 1) return kTargetTime.usage();
        uint64_t ns = host::targetNanos();
        char text[32];
        // The fraction is padded with zeros to nine digits, so 1500000000 ns prints as 1.500000000
        // and 5 ns as 0.000000005.
        std::snprintf(text, sizeof text, "%llu.%09llu", (unsigned long long)(ns / 1000000000),
                      (unsigned long long)(ns % 1000000000));
        return std::string(text);
    }};

std::string tasksCommand(const std::vector<std::string> &words) {
    if (words.size() > 1) return kTasks.usage();
    std::vector<TASK_ID> ids(64);
    int n;
    // A completely filled buffer may mean that more tasks exist, so the list is taken again with
    // twice the room until at least one slot stays free. With exactly 64 tasks the second call
    // uses 128 slots.
    while ((n = taskIdListGet(ids.data(), int(ids.size()))) >= int(ids.size()))
        ids.resize(ids.size() * 2);
    std::string out;
    char line[128];
    std::snprintf(line, sizeof line, "%-16s %4s %8s %s\n", "NAME", "PRI", "STACK", "STATE");
    out += line;
    for (int i = 0; i < n; ++i) {
        TASK_DESC d;
        if (taskInfoGet(ids[i], &d) != OK) continue;  // ended since the list was taken
        std::snprintf(line, sizeof line, "%-16s %4d %8d %s\n", d.td_name, d.td_priority,
                      d.td_stackSize, taskStatusText(d.td_status));
        out += line;
    }
    return out;
}

std::string resetCommand(const std::vector<std::string> &words) {
    if (words.size() != 2 || (words[1] != "cold" && words[1] != "warm")) return kReset.usage();
    bool cold = words[1] == "cold";
    requestReset(cold ? ResetCause::powerCycle : ResetCause::software, cold);
    return cold ? "resetting (cold)" : "resetting (warm)";
}

std::string timeScaleCommand(const std::vector<std::string> &words) {
    if (words.size() > 2) return kTimeScale.usage();
    if (words.size() == 2) {
        double factor = 0;
        // A factor the parser rejects leaves the scale in force untouched and yields the usage
        // text.
        if (host::parseTimeScale(words[1], &factor) != 0) return kTimeScale.usage();
        host::setTimeScale(factor);
    }
    char text[32];
    // Reads the scale back instead of echoing the argument, so the answer shows what is in force
    // with or without FACTOR.
    std::snprintf(text, sizeof text, "%g", host::timeScale());
    return text;
}

// Holds one entry per command word, in order of first registration, which is also the order help
// prints. Lookups hand out copies made under the lock, so handlers run without it. helpCommand
// depends on this: it calls commands() itself, and the mutex is not recursive.
class Registry {
  public:
    Registry() {
        for (const ControlCommand *c :
             {&kHelp, &kTasks, &kReset, &kTimeScale, &kTargetTime, &kSnmp})
            add(*c);
    }
    // Registering a word again replaces its entry in place, built-in commands included, so it
    // keeps its position in the help list.
    void add(ControlCommand command) {
        std::lock_guard<std::mutex> g(lock_);
        auto it = std::find_if(commands_.begin(), commands_.end(),
                               [&](const ControlCommand &c) { return c.word == command.word; });
        if (it != commands_.end())
            *it = std::move(command);
        else
            commands_.push_back(std::move(command));
    }
    // On a miss the caller's handler is left as it was, so only the return value tells whether it
    // may be called.
    bool find(const std::string &word, ControlHandler *handler) {
        std::lock_guard<std::mutex> g(lock_);
        for (const ControlCommand &c : commands_)
            if (c.word == word) {
                *handler = c.handler;
                return true;
            }
        return false;
    }
    std::vector<ControlCommand> commands() {
        std::lock_guard<std::mutex> g(lock_);
        return commands_;
    }

  private:
    std::mutex lock_;
    std::vector<ControlCommand> commands_;
};

// Built on the first call, when the constructor copies the command constants above; that call must
// therefore come after those constants are initialized.
Registry &registry() {
    static Registry r;
    return r;
}

std::string helpCommand(const std::vector<std::string> &) {
    std::vector<ControlCommand> commands = registry().commands();
    size_t width = 0;
    for (const ControlCommand &c : commands) width = std::max(width, c.word.size());
    std::string out;
    for (const ControlCommand &c : commands)
        out += c.word + std::string(width + 2 - c.word.size(), ' ') + c.helpLine() + "\n";
    return out;
}

// Splits on any run of white space, with no quoting, so an argument cannot contain a blank. A
// blank line gives an empty list.
std::vector<std::string> splitWords(const std::string &line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

// The answer block as sent: every line ended, dot-stuffed, and the closing ".".
std::string frame(const std::string &answer) {
    // The answer "a\n.b" goes out as "a\n..b\n.\n". A final newline adds no extra blank line,
    // because the loop stops once start reaches the end, and an empty answer is sent as the
    // closing "." line alone.
    std::string out;
    size_t start = 0;
    while (start < answer.size()) {
        size_t end = answer.find('\n', start);
        if (end == std::string::npos) end = answer.size();
        if (answer[start] == '.') out += '.';
        out.append(answer, start, end - start);
        out += '\n';
        start = end + 1;
    }
    return out + ".\n";
}

// Kept between reads, because a line may arrive in several pieces and one read may hold several
// lines.
struct Client {
    int fd;
    std::string input;
    bool discarding = false;  // inside a line that is too long
};

// Owns the listening socket, the wake pipe and one thread that serves the clients in turn. While
// the thread runs, only it touches clients_; halt() may use the list because it joins the thread
// first. This is why the class needs no lock of its own.
class Server {
  public:
    ~Server() { stop(); }

    bool start(const std::string &path, int inheritedFd) {
        // An inherited socket is used as it is, already bound and listening. Setting close-on-exec
        // keeps it from leaking into a program executed later.
        if (inheritedFd >= 0) {
            listenFd_ = inheritedFd;
            fcntl(listenFd_, F_SETFD, FD_CLOEXEC);
        } else if (!bindSocket(path)) {
            return false;
        }
        // Stored once the socket is held. If binding failed, listenFd_ is still -1 and the
        // destructor does not unlink a path that may belong to another server.
        path_ = path;
        if (pipe2(wake_, O_CLOEXEC) != 0) {
            std::perror("qelsim: control channel");
            return false;
        }
        thread_ = std::thread([this] { run(); });
        return true;
    }

    // Ends the channel thread once the answer it is sending is out; the socket stays open.
    void halt() {
        // The byte in the pipe wakes the poll in run(), which otherwise waits without a time
        // limit. This must not be called on the channel thread, that is from a command handler,
        // since a thread cannot join itself.
        if (thread_.joinable()) {
            char c = 0;
            if (write(wake_[1], &c, 1) < 0) std::perror("qelsim: control channel");
            thread_.join();
        }
        for (Client &c : clients_) close(c.fd);
        clients_.clear();
        // Resetting the descriptors to -1 lets halt() run twice, as it does when detach() is
        // followed by the destructor.
        for (int &fd : wake_) {
            if (fd >= 0) close(fd);
            fd = -1;
        }
    }

    void stop() {
        // The thread has to end before the listening socket is closed, because it polls and
        // accepts on that descriptor.
        halt();
        // After detach() there is nothing left to close, and the socket file must stay in place
        // for whoever takes over the descriptor.
        if (listenFd_ < 0) return;
        close(listenFd_);
        listenFd_ = -1;
        unlink(path_.c_str());
    }

    // Halts the channel and hands over its listening socket (for a restart of the image).
    int detach() {
        halt();
        int fd = listenFd_;
        // Ownership passes to the caller; clearing the field keeps the destructor from closing the
        // socket or unlinking its path.
        listenFd_ = -1;
        return fd;
    }

  private:
    bool bindSocket(const std::string &path) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // The path must leave room for the terminating NUL that is copied with it; with the 108
        // bytes Linux gives sun_path, 107 characters are the most.
        if (path.empty() || path.size() >= sizeof addr.sun_path) {
            std::fprintf(stderr, "qelsim: control socket path too long: %s\n", path.c_str());
            return false;
        }
        std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
        struct stat st;
        // lstat looks at the name itself, so a symbolic link is refused as not being a socket,
        // even when it points to one.
        if (lstat(path.c_str(), &st) == 0) {
            // Replace only a socket that nobody serves any more; never remove anything else.
            if (!S_ISSOCK(st.st_mode)) {
                std::fprintf(stderr, "qelsim: %s exists and is not a socket\n", path.c_str());
                return false;
            }
            int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // A successful connect means that some process is still listening. A socket file left
            // behind by a finished process refuses the connection and may be replaced.
            bool live = connect(probe, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
            close(probe);
            if (live) {
                std::fprintf(stderr, "qelsim: control socket %s is in use\n", path.c_str());
                return false;
            }
            // bind fails on a path that already exists, even if no process serves it any more.
            unlink(path.c_str());
        }
        listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The bench can reset the board: only its owner may reach the socket.
        mode_t old = umask(0077);
        int rc = bind(listenFd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        // The mask applies to the whole process, so it is restored as soon as bind has created the
        // file.
        umask(old);
        if (rc != 0 || listen(listenFd_, 16) != 0) {
            std::fprintf(stderr, "qelsim: control socket %s: %s\n", path.c_str(),
                         std::strerror(errno));
            close(listenFd_);
            listenFd_ = -1;
            return false;
        }
        return true;
    }

    // Asks the kernel for the identity of the connecting process and admits the same effective
    // user or root. If the lookup fails, the client is refused.
    static bool peerAllowed(int fd) {
        ucred cred{};
        socklen_t len = sizeof cred;
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
        return cred.uid == geteuid() || cred.uid == 0;
    }

    void accept() {
        int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // A client over the limit or not allowed sees its connection closed without an answer.
        if (clients_.size() >= kMaxClients || !peerAllowed(fd)) {
            close(fd);
            return;
        }
        // One thread serves all clients, so a blocked send holds up the others. After five seconds
        // it fails, send() returns false and run() closes the connection.
        timeval tv{5, 0};  // a client that stops reading is dropped, not waited for
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        clients_.push_back({fd, {}, false});
    }

    static bool send(int fd, const std::string &text) {
        size_t done = 0;
        while (done < text.size()) {
            // A send may take only part of the text, so the loop continues from what was accepted.
            // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE, which
            // would by default end the process.
            ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += size_t(n);
        }
        return true;
    }

    // Reads what the client sent and answers each complete line; false when it is gone.
    bool serve(Client &c) {
        char buf[1024];
        // Called only after poll reported something on this descriptor, and reads once per round,
        // so a busy client cannot keep the others out. Zero means that the peer closed its side;
        // an unfinished line is then dropped.
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] != '\n') {
                if (c.discarding) continue;
                // A line of exactly 4096 bytes is still accepted. One byte more drops the text
                // collected so far, and the rest is skipped up to the newline, which then draws a
                // single error answer.
                if (c.input.size() >= kMaxLine) {
                    c.discarding = true;
                    c.input.clear();
                    continue;
                }
                c.input += buf[i];
                continue;
            }
            std::string answer;
            if (c.discarding)
                answer = "error: line too long";
            else {
                // Lets clients end their lines with CR LF.
                if (!c.input.empty() && c.input.back() == '\r') c.input.pop_back();
                // The handler runs on the channel thread, so commands from all clients are
                // executed one at a time and a slow one delays the rest.
                answer = controlExecute(c.input);
            }
            c.input.clear();
            c.discarding = false;
            if (!send(c.fd, frame(answer))) return false;
        }
        return true;
    }

    void run() {
        for (;;) {
            // Rebuilt every round because clients come and go: entry 0 is the wake pipe, entry 1
            // the listening socket, and client i sits at i + 2.
            std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listenFd_, POLLIN, 0}};
            for (const Client &c : clients_) fds.push_back({c.fd, POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                std::perror("qelsim: control channel");
                return;
            }
            // Checked before the clients, so once a halt is seen no further command is started.
            if (fds[0].revents) return;
            // Goes backwards so that erasing a client moves only those already handled. With
            // clients 0 to 2, erasing 1 shifts 2 down, while client 0 still matches fds[2].
            for (size_t i = clients_.size(); i-- > 0;) {
                if (!fds[i + 2].revents) continue;
                if (!serve(clients_[i])) {
                    close(clients_[i].fd);
                    clients_.erase(clients_.begin() + std::ptrdiff_t(i));
                }
            }
            // Accepting comes last because a new client has no entry in fds: with three clients
            // fds has five entries, and a fourth would be looked up at index 5, past the end.
            if (fds[1].revents & POLLIN) accept();
        }
    }

    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    std::string path_;
    std::thread thread_;
    std::vector<Client> clients_;
};

// Guards the pointer below and is held while the channel thread is joined. A command handler must
// therefore not call controlListen, controlDetach or controlStop, or both threads would wait for
// each other.
std::mutex serverLock;
std::unique_ptr<Server> server;

}  // namespace

std::string ControlCommand::usage() const {
    // Gives "error: usage: reset cold|warm" for reset, and "error: usage: tasks" for a command
    // without arguments.
    return "error: usage: " + word + (arguments.empty() ? "" : " " + arguments);
}

std::string ControlCommand::helpLine() const {
    return arguments.empty() ? help : arguments + ": " + help;
}

void controlRegister(ControlCommand command) {
    registry().add(std::move(command));
}

void controlRegister(const std::string &name, const std::string &help, ControlHandler handler) {
    // The empty argument text makes usage() show the bare word and helpLine() the help alone.
    registry().add({name, "", help, std::move(handler)});
}

std::vector<ControlCommand> controlCommands() {
    return registry().commands();
}

// The first word selects the command, and the handler receives the full list, so its arguments
// start at index 1. A blank line is not an error and gives an empty answer.
std::string controlExecute(const std::string &line) {
    std::vector<std::string> words = splitWords(line);
    if (words.empty()) return "";
    ControlHandler handler;
    if (!registry().find(words[0], &handler))
        return "error: unknown command \"" + words[0] + "\" (try help)";
    // An exception derived from std::exception becomes an error answer; escaping from the channel
    // thread it would end the whole process.
    try {
        return handler(words);
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what();
    }
}

bool controlListen(const std::string &socketPath, int inheritedFd) {
    std::lock_guard<std::mutex> g(serverLock);
    // Only one channel can exist at a time; a second call fails and leaves both the running one
    // and the passed descriptor alone.
    if (server) return false;
    auto s = std::make_unique<Server>();
    if (!s->start(socketPath, inheritedFd)) return false;
    // Published only after a successful start; a server that failed to start is destroyed on
    // return.
    server = std::move(s);
    return true;
}

int controlDetach() {
    std::lock_guard<std::mutex> g(serverLock);
    if (!server) return -1;
    // Must come before the reset, whose destructor would otherwise close the socket and remove its
    // file. The caller gets -1 when no channel is running.
    int fd = server->detach();
    server.reset();
    return fd;
}

void controlStop() {
    std::lock_guard<std::mutex> g(serverLock);
    // Destroying the server halts its thread, closes the socket and unlinks the path; without a
    // server this does nothing.
    server.reset();
}

}  // namespace board
