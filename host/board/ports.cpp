// The board's ports, their far ends and the control channel's "port" command.
#include "host/board/ports.h"

#include <deque>
#include <mutex>

#include "host/board/board.h"
#include "host/board/bootimage.h"

namespace board {
namespace {

const std::vector<PortWiring> kWiring = {
    {0, 0, PortWire::cpu, "cpu"},
    {6, 13, PortWire::external, "external"},
    {24, 37, PortWire::blade, "blade"},
    {46, 47, PortWire::managementModule, "management-module"},
    {48, 53, PortWire::external, "external"},
};

struct PortState {
    FarEnd kind = FarEnd::none;
    int other = -1;
    std::deque<Frame> received;  // a peer's
    uint64_t out = 0, in = 0;
};

struct Ports {
    std::mutex m;
    PortState port[kPortCount];
    std::function<void(int, const Frame &)> ingress;
    std::vector<PipelineStage> stages;
};

Ports &ports() {
    static Ports p;
    return p;
}

bool frontPort(int port) {
    return port > kCpuPort && port < kPortCount;
}

const char *farName(FarEnd kind) {
    switch (kind) {
        case FarEnd::plug:
            return "plug";
        case FarEnd::cable:
            return "cable";
        case FarEnd::peer:
            return "peer";
        default:
            return "none";
    }
}

bool parsePort(const std::string &text, int *port) {
    if (text.empty() || text.size() > 3) return false;
    int v = 0;
    for (char ch : text) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    *port = v;
    return true;
}

bool parseHex(const std::string &text, std::vector<uint8_t> *out) {
    if (text.size() % 2 != 0) return false;
    auto nibble = [](char ch) -> int {
        if (ch >= '0' && ch <= '9') return ch - '0';
        if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
        return -1;
    };
    out->clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out->push_back(uint8_t(hi << 4 | lo));
    }
    return true;
}

std::string hexOf(const Frame &f) {
    static const char *digits = "0123456789abcdef";
    std::string s;
    for (uint8_t b : f) {
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

std::string listPorts() {
    std::string out;
    for (int p = 0; p < kPortCount; ++p) {
        PortState st;
        {
            std::lock_guard<std::mutex> g(ports().m);
            const PortState &s = ports().port[p];
            st.kind = s.kind;
            st.other = s.other;
            st.out = s.out;
            st.in = s.in;
        }
        out += "port " + std::to_string(p) + " " + portWireName(p) + " far " + farName(st.kind);
        if (st.kind == FarEnd::cable) out += " " + std::to_string(st.other);
        out += " out " + std::to_string(st.out) + " in " + std::to_string(st.in) + "\n";
    }
    return out;
}

std::string portCommand(const std::vector<std::string> &w) {
    if (w.size() == 1) return listPorts();
    if (w.size() == 2 && w[1] == "stages") {
        std::lock_guard<std::mutex> g(ports().m);
        std::string out;
        for (const PipelineStage &st : ports().stages) {
            out += st.name + (st.built ? " built\n" : " pass-through\n");
        }
        return out;
    }
    int port = 0;
    if (!parsePort(w[1], &port) || port >= kPortCount) {
        return "error: no port " + w[1] + " (0 to " + std::to_string(kPortCount - 1) + ")";
    }
    if (w.size() >= 3 && w[2] == "far") {
        if (!frontPort(port)) return "error: port " + w[1] + " has no wire";
        if (w.size() == 4 && w[3] == "none")
            setFarEnd(port, FarEnd::none);
        else if (w.size() == 4 && w[3] == "plug")
            setFarEnd(port, FarEnd::plug);
        else if (w.size() == 4 && w[3] == "peer")
            setFarEnd(port, FarEnd::peer);
        else if (w.size() == 5 && w[3] == "cable") {
            int other = 0;
            if (!parsePort(w[4], &other) || !frontPort(other) || other == port) {
                return "error: no port " + w[4] + " to cable to";
            }
            setFarEnd(port, FarEnd::cable, other);
        } else {
            return "";  // the usage
        }
        return "port " + w[1] + " far " + w[3] + (w.size() == 5 ? " " + w[4] : "");
    }
    if (w.size() >= 3 && w[2] == "received") {
        if (w.size() == 4 && w[3] == "clear") {
            clearPeerFrames(port);
            return "port " + w[1] + " received cleared";
        }
        if (w.size() != 3) return "";
        std::string out;
        for (const Frame &f : peerFrames(port)) out += hexOf(f) + "\n";
        return out;
    }
    if (w.size() >= 4 && w[2] == "send") {
        if (!frontPort(port)) return "error: port " + w[1] + " has no wire";
        bool bad = w.size() == 5 && w[4] == "badfcs";
        if (w.size() > 5 || (w.size() == 5 && !bad)) return "";
        std::vector<uint8_t> bytes;
        if (!parseHex(w[3], &bytes)) return "error: frame is not whole hex bytes";
        if (bytes.size() < 14) return "error: frame shorter than an Ethernet header (14 bytes)";
        portReceive(port, withFcs(bytes, bad));
        return "port " + w[1] + " sent " + std::to_string(bytes.size() + 4) + " bytes";
    }
    return "";
}

const bool registered = [] {
    ControlCommand c{
        "port",
        "[stages | N far none|plug|cable M|peer | N received [clear] | N send HEX [badfcs]]",
        "lists the ports (wiring, far end, frames out and in) or the pipeline's stages (each built "
        "or pass-through); sets port N's far end "
        "(none: link down; plug: loopback; cable: to port M, both ends; peer: keeps the "
        "last 1024 frames); shows or clears what the peer received; sends a frame into "
        "port N from its wire with its FCS appended (good, or bad)",
        nullptr};
    c.handler = [c](const std::vector<std::string> &w) {
        std::string r = portCommand(w);
        return r.empty() && w.size() > 1 ? c.usage() : r;
    };
    controlRegister(c);
    return true;
}();

}  // namespace

const std::vector<PortWiring> &portWiring() {
    return kWiring;
}

PortWire portWire(int port) {
    for (const PortWiring &w : kWiring) {
        if (port >= w.first && port <= w.last) return w.wire;
    }
    return PortWire::unwired;
}

const char *portWireName(int port) {
    for (const PortWiring &w : kWiring) {
        if (port >= w.first && port <= w.last) return w.name;
    }
    return "unwired";
}

bool setFarEnd(int port, FarEnd kind, int otherPort) {
    if (!frontPort(port)) return false;
    if (kind == FarEnd::cable && (!frontPort(otherPort) || otherPort == port)) return false;
    std::lock_guard<std::mutex> g(ports().m);
    PortState *p = ports().port;
    // A cable's other end loses it.
    auto unplug = [&](int q) {
        if (p[q].kind == FarEnd::cable) {
            int o = p[q].other;
            p[o].kind = FarEnd::none;
            p[o].other = -1;
        }
        p[q].kind = FarEnd::none;
        p[q].other = -1;
    };
    unplug(port);
    if (kind == FarEnd::cable) {
        unplug(otherPort);
        p[otherPort].kind = FarEnd::cable;
        p[otherPort].other = port;
    }
    p[port].kind = kind;
    p[port].other = otherPort;
    if (kind != FarEnd::peer) p[port].received.clear();
    return true;
}

FarEnd farEnd(int port) {
    if (port < 0 || port >= kPortCount) return FarEnd::none;
    std::lock_guard<std::mutex> g(ports().m);
    return ports().port[port].kind;
}

bool hasFarEnd(int port) {
    return farEnd(port) != FarEnd::none;
}

uint64_t farEndPorts() {
    std::lock_guard<std::mutex> g(ports().m);
    uint64_t bits = 0;
    for (int p = 0; p < kPortCount; ++p) {
        if (ports().port[p].kind != FarEnd::none) bits |= uint64_t(1) << p;
    }
    return bits;
}

void resetPorts() {
    std::lock_guard<std::mutex> g(ports().m);
    for (PortState &p : ports().port) p = PortState();
}

void setPipelineStages(std::vector<PipelineStage> stages) {
    std::lock_guard<std::mutex> g(ports().m);
    ports().stages = std::move(stages);
}

void setPortIngress(std::function<void(int, const Frame &)> ingress) {
    std::lock_guard<std::mutex> g(ports().m);
    ports().ingress = std::move(ingress);
}

void portTransmit(int port, const Frame &frame) {
    if (!frontPort(port)) return;
    int to = -1;
    {
        std::lock_guard<std::mutex> g(ports().m);
        PortState &p = ports().port[port];
        if (p.kind == FarEnd::none) return;
        ++p.out;
        if (p.kind == FarEnd::peer) {
            p.received.push_back(frame);
            if (p.received.size() > kPeerFrames) p.received.pop_front();
            return;
        }
        to = p.kind == FarEnd::plug ? port : p.other;
    }
    portReceive(to, frame);
}

void portReceive(int port, const Frame &frame) {
    std::function<void(int, const Frame &)> ingress;
    {
        std::lock_guard<std::mutex> g(ports().m);
        if (!frontPort(port)) return;
        ++ports().port[port].in;
        ingress = ports().ingress;
    }
    if (ingress) ingress(port, frame);
}

std::vector<Frame> peerFrames(int port) {
    if (port < 0 || port >= kPortCount) return {};
    std::lock_guard<std::mutex> g(ports().m);
    const auto &r = ports().port[port].received;
    return std::vector<Frame>(r.begin(), r.end());
}

void clearPeerFrames(int port) {
    if (port < 0 || port >= kPortCount) return;
    std::lock_guard<std::mutex> g(ports().m);
    ports().port[port].received.clear();
}

uint64_t framesOut(int port) {
    std::lock_guard<std::mutex> g(ports().m);
    return port >= 0 && port < kPortCount ? ports().port[port].out : 0;
}

uint64_t framesIn(int port) {
    std::lock_guard<std::mutex> g(ports().m);
    return port >= 0 && port < kPortCount ? ports().port[port].in : 0;
}

uint32_t frameFcs(const uint8_t *data, size_t len) {
    return ~imageCrc(data, len);
}

Frame withFcs(const std::vector<uint8_t> &bytes, bool bad) {
    Frame f(bytes);
    uint32_t fcs = frameFcs(bytes.data(), bytes.size());
    if (bad) fcs = ~fcs;
    // The FCS goes on the wire least significant byte first.
    for (int i = 0; i < 4; ++i) f.push_back(uint8_t(fcs >> (8 * i)));
    return f;
}

bool fcsGood(const Frame &frame) {
    if (frame.size() < 4) return false;
    size_t n = frame.size() - 4;
    uint32_t fcs = frameFcs(frame.data(), n);
    for (int i = 0; i < 4; ++i) {
        if (frame[n + size_t(i)] != uint8_t(fcs >> (8 * i))) return false;
    }
    return true;
}

}  // namespace board
