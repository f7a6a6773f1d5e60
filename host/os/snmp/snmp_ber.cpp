// BER of SNMPv1 and v2c messages: a strict decoder (definite lengths of at most four bytes,
// INTEGERs of at most four bytes, object ids of at most 128 sub-identifiers below 2^32, no bytes
// after any element's end) and the encoder of responses and traps.
#include <cstring>

#include "host/os/internal/snmp_host.h"

namespace host::snmp {
namespace {

// A bounded reader over one element's contents.
struct Reader {
    const uint8_t *p;
    size_t n;

    bool empty() const { return n == 0; }

    // One element's tag and its contents; false on any malformed header.
    bool element(uint8_t &tag, Reader &contents) {
        if (n < 2) return false;
        tag = p[0];
        if ((tag & 0x1F) == 0x1F) return false;  // multi-byte tags: none in SNMP
        size_t at = 1;
        size_t len = p[at++];
        if (len & 0x80) {
            size_t bytes = len & 0x7F;
            if (bytes == 0 || bytes > static_cast<size_t>(kMaxLengthBytes)) return false;
            if (n - at < bytes) return false;
            len = 0;
            for (size_t i = 0; i < bytes; ++i) len = len << 8 | p[at++];
        }
        if (len > n - at) return false;
        contents = Reader{p + at, len};
        p += at + len;
        n -= at + len;
        return true;
    }

    bool expect(uint8_t want, Reader &contents) {
        uint8_t tag;
        return element(tag, contents) && tag == want;
    }
};

bool signedInt(const Reader &r, int64_t &v) {
    if (r.n == 0 || r.n > static_cast<size_t>(kMaxIntBytes)) return false;
    int64_t x = static_cast<int8_t>(r.p[0]);
    for (size_t i = 1; i < r.n; ++i) x = x * 256 + r.p[i];
    v = x;
    return true;
}

bool unsignedInt(const Reader &r, int64_t &v) {
    // Up to 32 bits, with a leading zero byte when the top bit is set.
    if (r.n == 0 || r.n > 5 || (r.n == 5 && r.p[0] != 0) || (r.p[0] & 0x80)) return false;
    uint64_t x = 0;
    for (size_t i = 0; i < r.n; ++i) x = x << 8 | r.p[i];
    v = static_cast<int64_t>(x);
    return true;
}

bool objectId(const Reader &r, std::vector<uint32_t> &oid) {
    oid.clear();
    if (r.n == 0) return false;
    uint64_t sub = 0;
    int bytes = 0;
    for (size_t i = 0; i < r.n; ++i) {
        if (bytes == 0 && r.p[i] == 0x80) return false;  // not minimal
        sub = sub << 7 | (r.p[i] & 0x7F);
        if (sub > 0xFFFFFFFFu) return false;
        ++bytes;
        if (r.p[i] & 0x80) continue;
        if (oid.empty()) {
            // The first byte holds two sub-identifiers.
            uint32_t first = sub < 40 ? 0 : sub < 80 ? 1 : 2;
            oid.push_back(first);
            oid.push_back(static_cast<uint32_t>(sub - first * 40));
        } else {
            oid.push_back(static_cast<uint32_t>(sub));
        }
        if (oid.size() > kMaxSubIds) return false;
        sub = 0;
        bytes = 0;
    }
    return bytes == 0;
}

bool value(uint8_t tag, const Reader &r, Value &v) {
    v.type = tag;
    switch (tag) {
        case 0x02:
            return signedInt(r, v.num);
        case 0x41:
        case 0x42:
        case 0x43:
            return unsignedInt(r, v.num);
        case 0x04:
        case 0x44:
            v.bytes.assign(r.p, r.p + r.n);
            return true;
        case 0x40:
            v.bytes.assign(r.p, r.p + r.n);
            return r.n == 4;
        case 0x06:
            return objectId(r, v.oid);
        case 0x05:
        case 0x80:
        case 0x81:
        case 0x82:
            return r.n == 0;
        default:
            return false;
    }
}

// ---- encoder ------------------------------------------------------------------------------------
void putLength(std::vector<uint8_t> &out, size_t len) {
    if (len < 0x80) {
        out.push_back(static_cast<uint8_t>(len));
        return;
    }
    int bytes = len > 0xFFFFFF ? 4 : len > 0xFFFF ? 3 : len > 0xFF ? 2 : 1;
    out.push_back(static_cast<uint8_t>(0x80 | bytes));
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(len >> (8 * i)));
}

void putTlv(std::vector<uint8_t> &out, uint8_t tag, const std::vector<uint8_t> &contents) {
    out.push_back(tag);
    putLength(out, contents.size());
    out.insert(out.end(), contents.begin(), contents.end());
}

std::vector<uint8_t> intBytes(int64_t v, bool isUnsigned) {
    std::vector<uint8_t> b;
    uint64_t u = static_cast<uint64_t>(v);
    int n = 8;
    if (isUnsigned) {
        u &= 0xFFFFFFFFu;
        n = 5;
    }
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
    // Minimal two's complement: drop a leading byte that only repeats the sign of the next.
    while (b.size() > 1 &&
           ((b[0] == 0 && !(b[1] & 0x80)) || (!isUnsigned && b[0] == 0xFF && (b[1] & 0x80))))
        b.erase(b.begin());
    return b;
}

void putInt(std::vector<uint8_t> &out, uint8_t tag, int64_t v) {
    putTlv(out, tag, intBytes(v, tag != 0x02));
}

std::vector<uint8_t> oidBytes(const std::vector<uint32_t> &oid) {
    std::vector<uint8_t> b;
    auto sub = [&](uint64_t s) {
        uint8_t tmp[10];
        int k = 0;
        do {
            tmp[k++] = static_cast<uint8_t>(s & 0x7F);
            s >>= 7;
        } while (s != 0);
        while (k > 0) {
            --k;
            b.push_back(static_cast<uint8_t>(tmp[k] | (k > 0 ? 0x80 : 0)));
        }
    };
    if (oid.size() < 2) {
        sub(oid.empty() ? 0 : oid[0] * 40);
        return b;
    }
    sub(static_cast<uint64_t>(oid[0]) * 40 + oid[1]);
    for (size_t i = 2; i < oid.size(); ++i) sub(oid[i]);
    return b;
}

void putValue(std::vector<uint8_t> &out, const Value &v) {
    switch (v.type) {
        case 0x02:
        case 0x41:
        case 0x42:
        case 0x43:
            putInt(out, v.type, v.num);
            break;
        case 0x06:
            putTlv(out, v.type, oidBytes(v.oid));
            break;
        case 0x04:
        case 0x40:
        case 0x44:
            putTlv(out, v.type, v.bytes);
            break;
        default:  // NULL and the exceptions
            out.push_back(v.type);
            out.push_back(0);
            break;
    }
}

std::vector<uint8_t> varBind(const VarBind &vb) {
    std::vector<uint8_t> c;
    putTlv(c, 0x06, oidBytes(vb.name));
    putValue(c, vb.value);
    std::vector<uint8_t> out;
    putTlv(out, 0x30, c);
    return out;
}

}  // namespace

Decode decode(const uint8_t *data, size_t len, Message &m) {
    m = Message{};
    Reader top{data, len}, msg, part;
    if (data == nullptr || !top.expect(0x30, msg) || !top.empty()) return Decode::parseError;
    int64_t version;
    if (!msg.expect(0x02, part) || !signedInt(part, version)) return Decode::parseError;
    Reader community;
    if (!msg.expect(0x04, community)) return Decode::parseError;
    uint8_t tag;
    Reader pdu;
    if (!msg.element(tag, pdu) || !msg.empty()) return Decode::parseError;
    if (version != 0 && version != 1) return Decode::badVersion;
    m.version = static_cast<int>(version);
    m.community.assign(reinterpret_cast<const char *>(community.p), community.n);
    bool known = tag == 0xA0 || tag == 0xA1 || tag == 0xA3 || (tag == 0xA5 && m.version == 1);
    if (!known) return Decode::parseError;
    m.pdu = tag;
    int64_t id, status, index;
    if (!pdu.expect(0x02, part) || !signedInt(part, id)) return Decode::parseError;
    if (!pdu.expect(0x02, part) || !signedInt(part, status)) return Decode::parseError;
    if (!pdu.expect(0x02, part) || !signedInt(part, index)) return Decode::parseError;
    m.requestId = static_cast<int32_t>(id);
    m.errorStatus = static_cast<int32_t>(status);
    m.errorIndex = static_cast<int32_t>(index);
    Reader list;
    if (!pdu.expect(0x30, list) || !pdu.empty()) return Decode::parseError;
    while (!list.empty()) {
        if (m.vbs.size() >= kMaxVarBinds) return Decode::parseError;
        Reader vb, name, val;
        if (!list.expect(0x30, vb) || !vb.expect(0x06, name)) return Decode::parseError;
        VarBind b;
        if (!objectId(name, b.name) || !vb.element(tag, val) || !vb.empty() ||
            !value(tag, val, b.value))
            return Decode::parseError;
        m.vbs.push_back(std::move(b));
    }
    return Decode::ok;
}

size_t encodedSize(const VarBind &vb) {
    return varBind(vb).size();
}

std::vector<uint8_t> encode(const Message &m) {
    std::vector<uint8_t> list;
    for (const VarBind &vb : m.vbs) {
        std::vector<uint8_t> b = varBind(vb);
        list.insert(list.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> pdu;
    putInt(pdu, 0x02, m.requestId);
    putInt(pdu, 0x02, m.errorStatus);
    putInt(pdu, 0x02, m.errorIndex);
    putTlv(pdu, 0x30, list);
    std::vector<uint8_t> msg;
    putInt(msg, 0x02, m.version);
    putTlv(msg, 0x04, std::vector<uint8_t>(m.community.begin(), m.community.end()));
    putTlv(msg, m.pdu, pdu);
    std::vector<uint8_t> out;
    putTlv(out, 0x30, msg);
    return out;
}

std::vector<uint8_t> encodeTrap(const std::string &community,
                                const std::vector<uint32_t> &enterprise, uint32_t agentAddr,
                                int generic, int specific, uint32_t upTime) {
    std::vector<uint8_t> pdu;
    putTlv(pdu, 0x06, oidBytes(enterprise));
    putTlv(pdu, 0x40,
           {static_cast<uint8_t>(agentAddr >> 24), static_cast<uint8_t>(agentAddr >> 16),
            static_cast<uint8_t>(agentAddr >> 8), static_cast<uint8_t>(agentAddr)});
    putInt(pdu, 0x02, generic);
    putInt(pdu, 0x02, specific);
    putInt(pdu, 0x43, upTime);
    putTlv(pdu, 0x30, {});
    std::vector<uint8_t> msg;
    putInt(msg, 0x02, 0);
    putTlv(msg, 0x04, std::vector<uint8_t>(community.begin(), community.end()));
    putTlv(msg, 0xA4, pdu);
    std::vector<uint8_t> out;
    putTlv(out, 0x30, msg);
    return out;
}

}  // namespace host::snmp
