// What the driver under test printed and asserted, kept for the test to read: the messages of
// its output hook (each with its debug classes) and the assertions it reported. Shared by the
// driver fixtures of test/soc and test/dsw and the tests over them.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace soctest {

struct Message {
    uint32_t flags;
    std::string text;
};

// The driver's messages so far. Interrupt handlers print too, on the interrupt thread: adding,
// clearing and joining them go through messagesLock(); the room kept ahead lets a test walk the
// list while a handler adds one.
inline std::vector<Message> &messages() {
    static std::vector<Message> m = [] {
        std::vector<Message> v;
        v.reserve(4096);
        return v;
    }();
    return m;
}

inline std::mutex &messagesLock() {
    static std::mutex lock;
    return lock;
}

inline void clearMessages() {
    std::lock_guard<std::mutex> g(messagesLock());
    messages().clear();
}

// Messages issued with exactly these classes (0: the plain prints), joined.
inline std::string messagesWith(uint32_t flags) {
    std::lock_guard<std::mutex> g(messagesLock());
    std::string out;
    for (const Message &m : messages()) {
        if (m.flags == flags) out += m.text;
    }
    return out;
}

// What the driver printed: its plain prints, without the debug classes' lines.
inline std::string printed() {
    return messagesWith(0);
}

// Every message, prints and traces, joined.
inline std::string allMessages() {
    std::lock_guard<std::mutex> g(messagesLock());
    std::string out;
    for (const Message &m : messages()) out += m.text;
    return out;
}

// The assertions reported since the test cleared them. With sal_assert_set(keepAssertion) an
// assertion reports and returns, so that a refused call's result can be checked.
inline std::vector<std::string> &assertions() {
    static std::vector<std::string> a;
    return a;
}
inline void keepAssertion(const char *expr, const char *, int) {
    assertions().push_back(expr);
}

inline int countOf(const std::string &text, const std::string &what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace soctest
