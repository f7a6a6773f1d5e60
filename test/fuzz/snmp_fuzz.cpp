// The SNMP agent's request decoder: one datagram into the engine as a request from 127.0.0.1,
// the agent's answer (or silence) out. An answer is a whole message: a SEQUENCE whose length
// covers exactly the bytes sent, and never larger than a datagram the agent may send.
#include <cstdlib>
#include <vector>

#include "host/os/internal/snmp_host.h"
#include "test/fuzz/fuzz.h"

QEL_FUZZ_TARGET(data, size) {
    qelfuzz::ScopedQuiet quiet;
    std::vector<uint8_t> out = host::snmp::process(data, size);
    if (out.empty()) return 0;
    if (out.size() > 65507 || out[0] != 0x30) std::abort();
    size_t len = out.size() >= 2 ? out[1] : 0, at = 2;
    if (len & 0x80) {
        size_t n = len & 0x7F;
        len = 0;
        for (size_t i = 0; i < n && at < out.size(); ++i) len = len << 8 | out[at++];
    }
    if (at + len != out.size()) std::abort();
    return 0;
}
