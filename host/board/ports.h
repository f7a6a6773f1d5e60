// The board's ports: how the switch chip's ports are wired (one table, by port), what is at the
// far end of each wire, and the frames that cross it. Port 0 is the CPU port (packet DMA, no
// MAC); 1-53 are front ports. A far end is none (link down), a loopback plug, a cable to another
// port of the board (both ends set), a peer that records the last frames it received, a Unix
// seqpacket socket (one frame a message, both ways), a Linux TAP device (host/board/tap.h) or a
// pcap file of what leaves the port. A
// capture taps a port both ways into a pcap file whatever its far end. Frames are whole Ethernet
// frames with their FCS, on sockets and in pcap files too. The chip's data plane registers the
// ingress of its ports here and hands every frame that leaves a port to portTransmit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace board {

using Frame = std::vector<uint8_t>;

constexpr int kCpuPort = 0;
constexpr int kPortCount = 54;        // 0 to 53
constexpr size_t kPeerFrames = 1024;  // what a peer keeps

// Where a port's wire goes on this board.
enum class PortWire { cpu, blade, managementModule, external, unwired };
struct PortWiring {
    int first, last;
    PortWire wire;
    const char *name;
};
// The board's one wiring table, by port ranges: the PHY wiring (host/board/phy_wiring.h) takes
// each port's role from it.
const std::vector<PortWiring> &portWiring();
PortWire portWire(int port);
const char *portWireName(int port);

enum class FarEnd { none, plug, cable, peer, socket, pcap, tap };

// The far end of a front port; false for the CPU port or a port out of range. A socket, pcap or
// TAP far end is set with setFarEndPath.
bool setFarEnd(int port, FarEnd kind, int otherPort = -1);
// A socket far end listens at `path` (a new owner-only socket, never over an existing file; one
// peer of the same user at a time, a later one replaces it); a pcap far end writes `path` anew,
// as a capture does; a TAP far end makes a new TAP device named `path`. False with *error set
// when the path or device cannot be made.
bool setFarEndPath(int port, FarEnd kind, const std::string &path, std::string *error);
// Taps port `port` both ways (what enters from its wire, what leaves toward it) into a new pcap
// file; an empty path ends the capture.
bool setCapture(int port, const std::string &path, std::string *error);
FarEnd farEnd(int port);
bool hasFarEnd(int port);
// The port at the other end of a port's cable; -1 for a port without one.
int cableEnd(int port);
// The ports with a far end, bit p for port p.
uint64_t farEndPorts();
// Every far end back to none and every record empty.
void resetPorts();
// Told of each port whose far end was set (both ends of a cable, the end a cable left, every
// port on reset), after the change; the chip model sets the PHY's link partner from it.
void setFarEndListener(std::function<void(int port, FarEnd kind)> listener);
// Where the port listing learns a port's loopback: "none", "mac" or "phy".
void setLoopbackSource(std::function<const char *(int port)> source);

// The chip's side: where a frame entering a port from its wire goes, and a frame leaving a port
// toward its far end.
void setPortIngress(std::function<void(int port, const Frame &frame)> ingress);
void portTransmit(int port, const Frame &frame);
// The pipeline's stages in order, each built or passing frames unchanged ("port stages").
struct PipelineStage {
    std::string name;
    bool built;
};
void setPipelineStages(std::vector<PipelineStage> stages);
// What "port 0" shows of the CPU port (the chip's packet DMA: frames held and dropped per class).
void setCpuPortView(std::function<std::string()> view);
// What "port N queues" shows of a port (its egress queues' frames and drops).
void setQueueView(std::function<std::string(int port)> view);
// Puts a frame on a port's wire, toward the chip.
void portReceive(int port, const Frame &frame);

// What a peer far end received (oldest first), and clearing it.
std::vector<Frame> peerFrames(int port);
void clearPeerFrames(int port);
// How many of its last frames a port's peer keeps (at least 1; kPeerFrames until set, and again
// after resetPorts), its record cleared; false for a port out of range or 0 frames. A benchmark
// that spreads frames over several peers keeps their record as large as one peer's.
bool setPeerKeep(int port, size_t frames);
// Frames that left and entered the port through its far end.
uint64_t framesOut(int port);
uint64_t framesIn(int port);

// Ethernet FCS of the bytes, and a frame with it appended (good, or deliberately bad).
uint32_t frameFcs(const uint8_t *data, size_t len);
Frame withFcs(const std::vector<uint8_t> &bytes, bool bad = false);
// The FCS of the frame's bytes appended in place.
void appendFcs(Frame *frame);
// The frame's last four bytes made the FCS of the bytes before them (a frame shorter: unchanged).
void setFcs(Frame *frame);
bool fcsGood(const Frame &frame);
// A new IPv4 header checksum over the header that starts at `ip` (a rewritten TTL, say).
void setIpv4Checksum(std::vector<uint8_t> *frame, size_t ip);
// The checksum of that header updated for one of its 16-bit words changed from `was` to `now`
// (RFC 1624): for a header whose checksum was right, the bytes setIpv4Checksum gives.
void updateIpv4Checksum(std::vector<uint8_t> *frame, size_t ip, uint16_t was, uint16_t now);

}  // namespace board
