// Host side of the SNMP engine: the BER codec of messages, the decoder entry for fuzzing, the
// engine's counters and the control channel's view of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host::snmp {

struct Value {
    uint8_t type = 0x05;  // NULL; 0x80-0x82 the v2c exceptions
    int64_t num = 0;      // INTEGER, Counter, Gauge, TimeTicks
    std::vector<uint8_t> bytes;
    std::vector<uint32_t> oid;
};

struct VarBind {
    std::vector<uint32_t> name;
    Value value;
};

struct Message {
    int version = 0;  // 0 v1, 1 v2c
    std::string community;
    uint8_t pdu = 0;
    int32_t requestId = 0;
    int32_t errorStatus = 0;  // non-repeaters of a GETBULK
    int32_t errorIndex = 0;   // max-repetitions of a GETBULK
    std::vector<VarBind> vbs;
};

// Decoder limits.
constexpr int kMaxLengthBytes = 4;
constexpr int kMaxIntBytes = 4;
constexpr size_t kMaxSubIds = 128;
constexpr size_t kMaxVarBinds = 128;

enum class Decode { ok, parseError, badVersion };

// Decodes one request; `m` holds the message on ok. Never reads past `len`.
Decode decode(const uint8_t *data, size_t len, Message &m);
// Encodes a message (a response, or a request for tests and peers).
std::vector<uint8_t> encode(const Message &m);
// The encoded size of one binding.
size_t encodedSize(const VarBind &vb);
// A v1 trap with no bindings.
std::vector<uint8_t> encodeTrap(const std::string &community,
                                const std::vector<uint32_t> &enterprise, uint32_t agentAddr,
                                int generic, int specific, uint32_t upTime);

// The snmp group's counters, by their sub-identifier under 1.3.6.1.2.1.11 (1 to 32).
uint32_t counter(int id);
void count(int id);

// The fuzz entry: one datagram into the engine as a request from 127.0.0.1, with the reply (if
// any) returned instead of sent. The engine must be started or have the application's tree.
std::vector<uint8_t> process(const uint8_t *data, size_t len);

// The control channel's lines: the bound agent port, the trap port, the counters.
std::string status();
// The agent port bound (0 when none) and the trap port in force; set by the sockets.
void agentPortBound(int port);
// The routes the agent's socket was bound on, "host-route ADDR:PORT" and "sc2-route PORT" lines,
// for `snmp`.
void agentRoutesBound(const std::string &routes);
// The agent's bind on the host's route was refused (its port taken): `snmp` shows agent-state
// retrying until a bind succeeds (agent-state listening; starting before either).
void agentBindRefused();
int agentPort();
int trapPort();

}  // namespace host::snmp
