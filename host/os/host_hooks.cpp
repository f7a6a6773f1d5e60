/*
 * Holds the console channels, the polled-write and reset hooks and the named settings, all behind
 * one mutex. Setters replace what was there. polledWrite and resetRequest copy their hook under
 * the lock and run it after releasing it.
 */
#include "host/os/internal/host_hooks.h"

#include <array>
#include <mutex>

namespace host {
namespace {
std::mutex hooksLock;
std::array<SIO_CHAN *, 2> channels{};
std::function<void(std::string_view)> polled;
std::function<void(bool)> resetHandler;
}  // namespace

void setConsoleChannel(int unit, SIO_CHAN *chan) {
    std::lock_guard<std::mutex> g(hooksLock);
    // A unit other than 0 or 1 is ignored without an error; a null chan removes the channel.
    if (unit >= 0 && unit < static_cast<int>(channels.size())) channels[unit] = chan;
}

SIO_CHAN *consoleChannelOf(int unit) {
    std::lock_guard<std::mutex> g(hooksLock);
    if (unit < 0 || unit >= static_cast<int>(channels.size())) return nullptr;
    return channels[unit];
}

void setPolledWrite(std::function<void(std::string_view)> write) {
    std::lock_guard<std::mutex> g(hooksLock);
    polled = std::move(write);
}

void polledWrite(std::string_view text) {
    std::function<void(std::string_view)> w;
    {
        std::lock_guard<std::mutex> g(hooksLock);
        // The mutex is not recursive: a hook run under it would deadlock on calling back into
        // these functions. A hook replaced meanwhile may still run once from this copy.
        w = polled;
    }
    if (w) w(text);
}

void setResetHandler(std::function<void(bool)> handler) {
    std::lock_guard<std::mutex> g(hooksLock);
    resetHandler = std::move(handler);
}

void resetRequest(bool cold) {
    std::function<void(bool)> h;
    {
        std::lock_guard<std::mutex> g(hooksLock);
        h = resetHandler;
    }
    if (h) h(cold);
}

}  // namespace host

#include <map>

namespace host {
namespace {
std::map<std::string, std::string> settings;
}

void setSetting(const std::string &name, const std::string &value) {
    std::lock_guard<std::mutex> g(hooksLock);
    settings[name] = value;
}

std::string setting(const std::string &name, const std::string &fallback) {
    std::lock_guard<std::mutex> g(hooksLock);
    auto it = settings.find(name);
    // Returns a copy, valid after later changes. A setting stored as empty text counts as given,
    // so the fallback is not used.
    return it == settings.end() ? fallback : it->second;
}

}  // namespace host
