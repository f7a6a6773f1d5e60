// The SNMP engine: the leaf registry (MIB-II's system and snmp groups and the application's tree,
// walked in OID order), views, the request dispatch to the method routines, replies of at most
// 2,048 bytes, v1 traps, the engine's tasks and the control channel's status.
#include "host/os/snmp/snmp.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host/os/internal/host_kernel.h"
#include "host/os/internal/snmp_host.h"
#include "host/os/net/net.h"
#include "host/os/settings.h"
#include "host/os/clib.h"

SNMP_APPLICATION snmpdApplication;
SEM_ID SNMP_CoarseLock;
SEM_ID snmpdInitFinishedSem;

namespace {

using host::snmp::Message;
using host::snmp::Value;
using host::snmp::VarBind;
using Oid = std::vector<uint32_t>;

// snmp group sub-identifiers.
enum : int {
    kInPkts = 1,
    kOutPkts = 2,
    kInBadVersions = 3,
    kInBadCommunityNames = 4,
    kInASNParseErrs = 6,
    kInTooBigs = 8,
    kInTotalReqVars = 13,
    kInTotalSetVars = 14,
    kInGetRequests = 15,
    kInGetNexts = 16,
    kInSetRequests = 17,
    kOutTooBigs = 20,
    kOutNoSuchNames = 21,
    kOutBadValues = 22,
    kOutGenErrs = 24,
    kOutGetResponses = 28,
    kOutTraps = 29,
    kEnableAuthenTraps = 30,
    kSilentDrops = 31,
    kProxyDrops = 32
};
std::array<std::atomic<uint32_t>, 33> counters;

std::vector<const SNMP_LEAF *> registry;  // sorted by OID
std::mutex registryLock;
bool started;

struct ViewEntry {
    uint16_t view;
    Oid subtree;
    std::vector<uint8_t> mask;
    int type;
};
std::vector<ViewEntry> views;
std::mutex viewLock;

// The answer a method routine gave for one binding.
struct Answer {
    bool answered = false;
    bool noNext = false;
    int status = NO_ERROR;
    bool hasInstance = false;
    Oid instance;
    Value value;
};

// SNMP_VB handed to a routine, with its answer next to it.
struct Binding {
    SNMP_VB vb;
    Answer answer;
};

Binding *bindingOf(SNMP_VB *vb) {
    return reinterpret_cast<Binding *>(vb);  // vb is the first member
}

// ---- MIB-II
// ---------------------------------------------------------------------------------------
// Hundredths of a second of target time since the engine started: the firmware's own clock, so
// that a loaded host (which holds target time back) or a change of time scale does not move it.
uint64_t startNanos;
uint32_t upTime() {
    return static_cast<uint32_t>((host::targetNanos() - startNanos) / 10'000'000);
}

void scalarNext(OIDC_T column, int compc, const OIDC_T *, SNMP_PKT *pkt, SNMP_VB *vb,
                SNMP_METHOD get) {
    if (compc != 0) {
        snmpVbNoNext(vb);
        return;
    }
    constexpr OIDC_T zero = 0;
    snmpVbInstance(vb, 1, &zero);
    get(column, 1, &zero, pkt, vb);
}

void systemGet(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    if (compc != 1 || compl_[0] != 0) {
        snmpVbError(vb, NO_SUCH_NAME);
        return;
    }
    switch (column) {
        case 1: {
            const char *d = snmpdApplication.sysDescr ? snmpdApplication.sysDescr : "";
            snmpVbString(vb, d, static_cast<int>(std::strlen(d)));
            break;
        }
        case 2: {
            constexpr OIDC_T zeroDotZero[] = {0, 0};
            snmpVbOid(vb, zeroDotZero, 2);
            break;
        }
        case 3:
            snmpVbUnsigned(vb, VT_TIMETICKS, upTime());
            break;
        case 5: {
            char name[64] = {};
            vx::gethostname(name, sizeof name - 1);
            snmpVbString(vb, name, static_cast<int>(std::strlen(name)));
            break;
        }
        case 7:
            snmpVbInt(vb, 2);  // a bridge: the data-link layer
            break;
        default:  // contact, location: not set on this module
            snmpVbString(vb, "", 0);
            break;
    }
}
void systemNext(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *pkt, SNMP_VB *vb) {
    (void)compl_;
    scalarNext(column, compc, compl_, pkt, vb, systemGet);
}

void snmpGroupGet(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    if (compc != 1 || compl_[0] != 0) {
        snmpVbError(vb, NO_SUCH_NAME);
        return;
    }
    if (column == kEnableAuthenTraps)
        snmpVbInt(vb, 2);  // disabled
    else
        snmpVbUnsigned(vb, VT_COUNTER, counters[column].load());
}
void snmpGroupNext(OIDC_T column, int compc, const OIDC_T *compl_, SNMP_PKT *pkt, SNMP_VB *vb) {
    scalarNext(column, compc, compl_, pkt, vb, snmpGroupGet);
}

constexpr SNMP_GROUP kSystemGroup = {systemGet, systemNext, nullptr, nullptr, true};
constexpr SNMP_GROUP kSnmpGroup = {snmpGroupGet, snmpGroupNext, nullptr, nullptr, true};

constexpr SNMP_LEAF sysLeaf(OIDC_T c, uint8_t type) {
    return {{1, 3, 6, 1, 2, 1, 1, c}, 8, type, SNMP_READ_ONLY, &kSystemGroup, c};
}
constexpr SNMP_LEAF snmpLeaf(OIDC_T c) {
    return {{1, 3, 6, 1, 2, 1, 11, c},
            8,
            c == kEnableAuthenTraps ? VT_NUMBER : VT_COUNTER,
            SNMP_READ_ONLY,
            &kSnmpGroup,
            c};
}
constexpr SNMP_LEAF kMib2[] = {
    sysLeaf(1, VT_STRING), sysLeaf(2, VT_OBJECT), sysLeaf(3, VT_TIMETICKS),
    sysLeaf(4, VT_STRING), sysLeaf(5, VT_STRING), sysLeaf(6, VT_STRING),
    sysLeaf(7, VT_NUMBER), snmpLeaf(1),           snmpLeaf(2),
    snmpLeaf(3),           snmpLeaf(4),           snmpLeaf(5),
    snmpLeaf(6),           snmpLeaf(8),           snmpLeaf(9),
    snmpLeaf(10),          snmpLeaf(11),          snmpLeaf(12),
    snmpLeaf(13),          snmpLeaf(14),          snmpLeaf(15),
    snmpLeaf(16),          snmpLeaf(17),          snmpLeaf(18),
    snmpLeaf(19),          snmpLeaf(20),          snmpLeaf(21),
    snmpLeaf(22),          snmpLeaf(24),          snmpLeaf(25),
    snmpLeaf(26),          snmpLeaf(27),          snmpLeaf(28),
    snmpLeaf(29),          snmpLeaf(30),          snmpLeaf(31),
    snmpLeaf(32),
};

// ---- registry and views -------------------------------------------------------------------------
Oid leafOid(const SNMP_LEAF *l) {
    return Oid(l->oid, l->oid + l->oidLen);
}

// OID order, one sub-identifier after the other. (Vector comparison of 32-bit words is not used:
// the big-endian cross build's library compares them wrongly.)
bool oidLess(const Oid &a, const Oid &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](uint32_t x, uint32_t y) { return x < y; });
}

const SNMP_LEAF *registeredTree;

// The two tests of the walks, on the leaf's own sub-identifiers (no copy).
bool leafIsPrefix(const SNMP_LEAF *l, const Oid &name) {
    return static_cast<size_t>(l->oidLen) <= name.size() &&
           std::equal(l->oid, l->oid + l->oidLen, name.begin());
}
bool leafAfter(const SNMP_LEAF *l, const Oid &name) {
    return std::lexicographical_compare(name.begin(), name.end(), l->oid, l->oid + l->oidLen,
                                        [](uint32_t x, uint32_t y) { return x < y; });
}

void registryBuild() {
    std::lock_guard<std::mutex> g(registryLock);
    registry.clear();
    registeredTree = snmpdApplication.tree;
    for (const SNMP_LEAF &l : kMib2) registry.push_back(&l);
    for (int i = 0; i < snmpdApplication.treeSize && snmpdApplication.tree; ++i)
        registry.push_back(&snmpdApplication.tree[i]);
    std::sort(registry.begin(), registry.end(), [](const SNMP_LEAF *a, const SNMP_LEAF *b) {
        return oidLess(leafOid(a), leafOid(b));
    });
}

// The leaf whose OID is a prefix of `name`, or null.
const SNMP_LEAF *leafFor(const Oid &name) {
    for (const SNMP_LEAF *l : registry)
        if (leafIsPrefix(l, name)) return l;
    return nullptr;
}

bool inView(uint16_t view, const Oid &name) {
    std::lock_guard<std::mutex> g(viewLock);
    bool found = false, included = false;
    size_t best = 0;
    for (const ViewEntry &e : views) {
        if (e.view != view || name.size() < e.subtree.size()) continue;
        bool match = true;
        for (size_t i = 0; i < e.subtree.size() && match; ++i) {
            bool must = i / 8 >= e.mask.size() || (e.mask[i / 8] >> (7 - i % 8) & 1);
            if (must && name[i] != e.subtree[i]) match = false;
        }
        // The most specific family decides.
        if (match && (!found || e.subtree.size() >= best)) {
            found = true;
            best = e.subtree.size();
            included = e.type == 1;
        }
    }
    return found && included;
}

// ---- dispatch
// -------------------------------------------------------------------------------------
enum class Call { get, next, test, set };

Answer callRoutine(const SNMP_LEAF *leaf, Call call, const Oid &instance, SNMP_PKT *pkt,
                   const VarBind *request) {
    auto b = std::make_unique<Binding>();
    Oid name = leafOid(leaf);
    name.insert(name.end(), instance.begin(), instance.end());
    size_t n = std::min<size_t>(name.size(), SNMP_MAX_OID);
    std::copy(name.begin(), name.begin() + static_cast<long>(n), b->vb.name);
    b->vb.nameLen = static_cast<int>(n);
    if (request != nullptr) {
        const Value &v = request->value;
        b->vb.type = v.type;
        b->vb.intValue = static_cast<int32_t>(v.num);
        b->vb.str = v.bytes.data();
        b->vb.strLen = static_cast<int>(v.bytes.size());
        b->vb.oid = v.oid.data();
        b->vb.oidLen = static_cast<int>(v.oid.size());
    }
    const SNMP_GROUP *g = leaf->group;
    SNMP_METHOD m = call == Call::get    ? g->get
                    : call == Call::next ? g->next
                    : call == Call::test ? g->test
                                         : g->set;
    if (m == nullptr) {
        b->answer.answered = true;
        b->answer.status = call == Call::next  ? NO_ERROR
                           : call == Call::get ? NO_SUCH_NAME
                                               : NOT_WRITABLE;
        b->answer.noNext = call == Call::next;
        return b->answer;
    }
    m(leaf->column, static_cast<int>(instance.size()), instance.data(), pkt, &b->vb);
    if (!b->answer.answered) b->answer.status = GEN_ERR;
    return b->answer;
}

// The v1 form of a status.
int v1Status(int s) {
    switch (s) {
        case WRONG_VALUE:
        case WRONG_ENCODING:
        case WRONG_TYPE:
        case WRONG_LENGTH:
        case INCONSISTENT_VALUE:
            return BAD_VALUE;
        case NO_ACCESS:
        case NOT_WRITABLE:
        case NO_CREATION:
        case INCONSISTENT_NAME:
        case AUTHORIZATION_ERROR:
            return NO_SUCH_NAME;
        case RESOURCE_UNAVAILABLE:
        case COMMIT_FAILED:
        case UNDO_FAILED:
            return GEN_ERR;
        default:
            return s;
    }
}

// The instances a group's next routine walks may come in an order of its own (a group that does
// not declare OID order). A GETNEXT must answer the smallest instance above the name asked, so the
// leaf's instances are all walked from the start and the least one after `after` kept. At most
// this many instances a leaf; a routine that repeats an instance ends its walk.
constexpr int kMaxLeafInstances = 1024;

// One walk of a leaf's instances from the start, in OID order: each instance's answer, and the
// answer of an error without an instance that ended the walk, if one did.
struct LeafWalk {
    const SNMP_LEAF *leaf = nullptr;
    std::vector<Answer> sorted;
    bool broken = false;
    Answer error;
};

// The walks one request made: a GETBULK, or a request of several bindings, steps through the
// same leaves again and again, and walks each once (answers of one request come from one moment).
using Walks = std::vector<std::unique_ptr<LeafWalk>>;

const LeafWalk &walkLeaf(const SNMP_LEAF *leaf, SNMP_PKT *pkt, Walks &walks) {
    for (const auto &w : walks)
        if (w->leaf == leaf) return *w;
    auto w = std::make_unique<LeafWalk>();
    w->leaf = leaf;
    Oid from;
    for (int i = 0; i < kMaxLeafInstances; ++i) {
        Answer a = callRoutine(leaf, Call::next, from, pkt, nullptr);
        if (a.noNext && a.status == NO_ERROR) break;
        if (!a.hasInstance) {  // an error with no instance: the walk cannot go on
            w->broken = true;
            w->error = std::move(a);
            break;
        }
        if (std::any_of(w->sorted.begin(), w->sorted.end(), [&](const Answer &o) {
                return o.instance.size() == a.instance.size() &&
                       std::equal(o.instance.begin(), o.instance.end(), a.instance.begin());
            }))
            break;
        from = a.instance;
        w->sorted.push_back(std::move(a));
    }
    std::stable_sort(w->sorted.begin(), w->sorted.end(), [](const Answer &x, const Answer &y) {
        return oidLess(x.instance, y.instance);
    });
    walks.push_back(std::move(w));
    return *walks.back();
}

// The successor of `after` (the instance part of the name asked; absent: any instance) among the
// leaf's instances: true with its answer, false when none follows. An error of the successor's
// value is its answer's status; an error without an instance answers when no instance before it
// in the walk follows `after`.
bool leafSuccessor(const SNMP_LEAF *leaf, SNMP_PKT *pkt, const Oid *after, Answer &best,
                   Walks &walks) {
    if (leaf->group->inOidOrder) {
        // The routine's own next is the successor; one that is not above `after` (a routine that
        // does not keep its word) is looked for by the walk.
        Answer a = callRoutine(leaf, Call::next, after != nullptr ? *after : Oid{}, pkt, nullptr);
        if (a.noNext && a.status == NO_ERROR) return false;
        if (!a.hasInstance || after == nullptr || oidLess(*after, a.instance)) {
            best = std::move(a);
            return true;
        }
    }
    const LeafWalk &w = walkLeaf(leaf, pkt, walks);
    auto it = w.sorted.begin();
    if (after != nullptr)
        it = std::upper_bound(w.sorted.begin(), w.sorted.end(), *after,
                              [](const Oid &o, const Answer &x) { return oidLess(o, x.instance); });
    if (it != w.sorted.end()) {
        best = *it;
        return true;
    }
    if (!w.broken) return false;
    best = w.error;
    return true;
}

// One GETNEXT step from `name`: the next binding in view, or an end (status NO_ERROR with
// endOfMibView), or an error status.
int nextOne(SNMP_PKT *pkt, const Oid &name, VarBind &out, Walks &walks) {
    for (const SNMP_LEAF *leaf : registry) {
        bool under = leafIsPrefix(leaf, name);
        if (!under && !leafAfter(leaf, name)) continue;
        Oid lo = leafOid(leaf);
        Oid instance;
        if (under) instance.assign(name.begin() + static_cast<long>(lo.size()), name.end());
        if (!inView(pkt->viewIndex, lo)) continue;
        Answer a;
        if (!leafSuccessor(leaf, pkt, under ? &instance : nullptr, a, walks)) continue;
        if (a.status != NO_ERROR) return a.status;
        out.name = lo;
        out.name.insert(out.name.end(), a.instance.begin(), a.instance.end());
        out.value = a.value;
        return NO_ERROR;
    }
    out.name = name;
    out.value = Value{};
    out.value.type = 0x82;  // endOfMibView
    return NO_ERROR;
}

// Fills `reply` for the request; false when the request is answered by a status at `index`.
void serveGet(SNMP_PKT *pkt, const Message &req, Message &rep) {
    for (size_t i = 0; i < rep.vbs.size(); ++i) {
        VarBind &vb = rep.vbs[i];
        const SNMP_LEAF *leaf = leafFor(vb.name);
        vb.value = Value{};
        if (leaf == nullptr || !inView(pkt->viewIndex, vb.name)) {
            vb.value.type = 0x80;  // noSuchObject
        } else {
            Oid lo = leafOid(leaf);
            Answer a = callRoutine(
                leaf, Call::get, Oid(vb.name.begin() + static_cast<long>(lo.size()), vb.name.end()),
                pkt, nullptr);
            if (a.status == NO_SUCH_NAME) {
                vb.value.type = 0x81;  // noSuchInstance
            } else if (a.status != NO_ERROR) {
                rep.errorStatus = a.status;
                rep.errorIndex = static_cast<int32_t>(i + 1);
                rep.vbs = req.vbs;
                return;
            } else {
                vb.value = a.value;
            }
        }
        if (req.version == 0 && vb.value.type >= 0x80) {
            rep.errorStatus = NO_SUCH_NAME;
            rep.errorIndex = static_cast<int32_t>(i + 1);
            rep.vbs = req.vbs;
            return;
        }
    }
}

void serveNext(SNMP_PKT *pkt, const Message &req, Message &rep) {
    Walks walks;
    for (size_t i = 0; i < rep.vbs.size(); ++i) {
        VarBind out;
        int s = nextOne(pkt, req.vbs[i].name, out, walks);
        if (s == NO_ERROR && req.version == 0 && out.value.type >= 0x80) s = NO_SUCH_NAME;
        if (s != NO_ERROR) {
            rep.errorStatus = s;
            rep.errorIndex = static_cast<int32_t>(i + 1);
            rep.vbs = req.vbs;
            return;
        }
        rep.vbs[i] = out;
    }
}

// The bindings that fit the reply size; RFC 3416's GETBULK with the reply cut where it is full.
void serveBulk(SNMP_PKT *pkt, const Message &req, Message &rep) {
    size_t n = req.vbs.size();
    size_t nonRep =
        static_cast<size_t>(std::clamp<int64_t>(req.errorStatus, 0, static_cast<int64_t>(n)));
    int64_t reps = std::max<int32_t>(req.errorIndex, 0);
    rep.errorStatus = rep.errorIndex = 0;
    rep.vbs.clear();
    Message empty = rep;
    // The message, PDU and list lengths each grow from one byte to three as the list fills.
    size_t base = host::snmp::encode(empty).size() + 6;
    size_t room = base < static_cast<size_t>(SNMP_MAX_PACKET) ? SNMP_MAX_PACKET - base : 0;
    size_t used = 0;
    auto add = [&](VarBind &&vb) {
        size_t s = host::snmp::encodedSize(vb);
        if (used + s > room) return false;
        used += s;
        rep.vbs.push_back(std::move(vb));
        return true;
    };
    Walks walks;
    for (size_t i = 0; i < nonRep; ++i) {
        VarBind out;
        int s = nextOne(pkt, req.vbs[i].name, out, walks);
        if (s != NO_ERROR) {
            rep.errorStatus = s;
            rep.errorIndex = static_cast<int32_t>(i + 1);
            rep.vbs = req.vbs;
            return;
        }
        if (!add(std::move(out))) return;
    }
    std::vector<Oid> last;
    for (size_t i = nonRep; i < n; ++i) last.push_back(req.vbs[i].name);
    for (int64_t r = 0; r < reps && !last.empty(); ++r) {
        bool allEnd = true;
        for (size_t j = 0; j < last.size(); ++j) {
            VarBind out;
            int s = nextOne(pkt, last[j], out, walks);
            if (s != NO_ERROR) {
                rep.errorStatus = s;
                rep.errorIndex = static_cast<int32_t>(nonRep + j + 1);
                rep.vbs = req.vbs;
                return;
            }
            if (out.value.type != 0x82) allEnd = false;
            last[j] = out.name;
            if (!add(std::move(out))) return;
        }
        if (allEnd) return;
    }
}

void serveSet(SNMP_PKT *pkt, const Message &req, Message &rep) {
    auto fail = [&](size_t i, int status) {
        rep.errorStatus = req.version == 0 ? v1Status(status) : status;
        rep.errorIndex = static_cast<int32_t>(i + 1);
    };
    std::vector<const SNMP_LEAF *> leaves(req.vbs.size());
    for (size_t i = 0; i < req.vbs.size(); ++i) {
        const VarBind &vb = req.vbs[i];
        const SNMP_LEAF *leaf = leafFor(vb.name);
        if (!inView(pkt->viewIndex, vb.name)) return fail(i, NO_ACCESS);
        if (leaf == nullptr || leaf->access != SNMP_READ_WRITE) return fail(i, NOT_WRITABLE);
        if (vb.value.type != leaf->type) return fail(i, WRONG_TYPE);
        Oid lo = leafOid(leaf);
        Answer a = callRoutine(leaf, Call::test,
                               Oid(vb.name.begin() + static_cast<long>(lo.size()), vb.name.end()),
                               pkt, &vb);
        if (a.status != NO_ERROR) return fail(i, a.status == NO_SUCH_NAME ? NO_CREATION : a.status);
        leaves[i] = leaf;
    }
    for (size_t i = 0; i < req.vbs.size(); ++i) {
        const VarBind &vb = req.vbs[i];
        Oid lo = leafOid(leaves[i]);
        Answer a = callRoutine(leaves[i], Call::set,
                               Oid(vb.name.begin() + static_cast<long>(lo.size()), vb.name.end()),
                               pkt, &vb);
        if (a.status != NO_ERROR) return fail(i, a.status);
    }
}

void countErrors(const Message &rep) {
    switch (rep.errorStatus) {
        case TOO_BIG:
            counters[kOutTooBigs]++;
            break;
        case NO_SUCH_NAME:
            counters[kOutNoSuchNames]++;
            break;
        case BAD_VALUE:
            counters[kOutBadValues]++;
            break;
        case GEN_ERR:
            counters[kOutGenErrs]++;
            break;
        default:
            break;
    }
}

// A reply's MIB-II counters, raised once it has been sent.
void countSent(int errorStatus) {
    Message rep;
    rep.errorStatus = errorStatus;
    countErrors(rep);
    counters[kOutPkts]++;
    counters[kOutGetResponses]++;
}

// Serves one decoded request; the reply (with its error status), or none when it must be dropped.
bool serve(SNMP_PKT *pkt, const Message &req, std::vector<uint8_t> &out, int &status) {
    Message rep = req;
    rep.pdu = SNMP_PDU_RESPONSE;
    rep.errorStatus = rep.errorIndex = 0;
    switch (req.pdu) {
        case SNMP_PDU_GET:
            counters[kInGetRequests]++;
            serveGet(pkt, req, rep);
            break;
        case SNMP_PDU_GETNEXT:
            counters[kInGetNexts]++;
            serveNext(pkt, req, rep);
            break;
        case SNMP_PDU_GETBULK:
            serveBulk(pkt, req, rep);
            break;
        case SNMP_PDU_SET:
            counters[kInSetRequests]++;
            serveSet(pkt, req, rep);
            break;
        default:
            return false;
    }
    if (rep.errorStatus == NO_ERROR) {
        counters[req.pdu == SNMP_PDU_SET ? kInTotalSetVars : kInTotalReqVars] +=
            static_cast<uint32_t>(req.vbs.size());
    }
    out = host::snmp::encode(rep);
    if (out.size() > static_cast<size_t>(SNMP_MAX_PACKET)) {
        // tooBig: v2c with no bindings, v1 with the request's.
        rep = req;
        rep.pdu = SNMP_PDU_RESPONSE;
        rep.errorStatus = TOO_BIG;
        rep.errorIndex = 0;
        if (req.version == 1) rep.vbs.clear();
        out = host::snmp::encode(rep);
        if (out.size() > static_cast<size_t>(SNMP_MAX_PACKET)) {
            counters[kSilentDrops]++;
            return false;
        }
    }
    status = static_cast<int>(rep.errorStatus);
    return true;
}

// Decodes, checks the community and serves one datagram; the reply or nothing.
bool handle(const uint8_t *data, size_t len, const void *remote, const void *local,
            std::vector<uint8_t> &out, int &status) {
    counters[kInPkts]++;
    Message req;
    switch (host::snmp::decode(data, len, req)) {
        case host::snmp::Decode::parseError:
            counters[kInASNParseErrs]++;
            return false;
        case host::snmp::Decode::badVersion:
            counters[kInBadVersions]++;
            return false;
        case host::snmp::Decode::ok:
            break;
    }
    SNMP_PKT pkt{};
    pkt.version = req.version;
    pkt.pduType = req.pdu;
    pkt.requestId = req.requestId;
    pkt.community = reinterpret_cast<const uint8_t *>(req.community.data());
    pkt.communityLen = static_cast<int>(req.community.size());
    if (snmpdApplication.communityValidate == nullptr ||
        snmpdApplication.communityValidate(&pkt, remote, local) != 0)
        return false;
    if (remote != nullptr) std::memcpy(pkt.remote, remote, 16);
    if (local != nullptr) std::memcpy(pkt.local, local, 16);
    semTake(SNMP_CoarseLock, WAIT_FOREVER);
    bool r = serve(&pkt, req, out, status);
    semGive(SNMP_CoarseLock);
    return r;
}

int timerTask(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t, intptr_t) {
    // The engine's timer task: this agent queues no timed work, so it waits without end.
    SEM_ID never = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    semTake(never, WAIT_FOREVER);
    return 0;
}

int agentTask(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
              intptr_t, intptr_t) {
    snmpdApplication.ioMain();
    return 0;
}

}  // namespace

// ---- routines' answers
// ----------------------------------------------------------------------------
void snmpVbInt(SNMP_VB *vb, int32_t value) {
    Answer &a = bindingOf(vb)->answer;
    a.answered = true;
    a.value = Value{};
    a.value.type = VT_NUMBER;
    a.value.num = value;
}
void snmpVbUnsigned(SNMP_VB *vb, uint8_t type, uint32_t value) {
    Answer &a = bindingOf(vb)->answer;
    a.answered = true;
    a.value = Value{};
    a.value.type = type;
    a.value.num = value;
}
void snmpVbString(SNMP_VB *vb, const void *data, int len) {
    Answer &a = bindingOf(vb)->answer;
    a.answered = true;
    a.value = Value{};
    a.value.type = VT_STRING;
    if (len > 0) {
        auto *p = static_cast<const uint8_t *>(data);
        a.value.bytes.assign(p, p + len);
    }
}
void snmpVbOid(SNMP_VB *vb, const OIDC_T *oid, int len) {
    Answer &a = bindingOf(vb)->answer;
    a.answered = true;
    a.value = Value{};
    a.value.type = VT_OBJECT;
    a.value.oid.assign(oid, oid + std::max(len, 0));
}
void snmpVbInstance(SNMP_VB *vb, int compc, const OIDC_T *compl_) {
    Answer &a = bindingOf(vb)->answer;
    a.hasInstance = true;
    a.instance.assign(compl_, compl_ + std::max(compc, 0));
}
void snmpVbNoNext(SNMP_VB *vb) {
    Answer &a = bindingOf(vb)->answer;
    a.answered = true;
    a.noNext = true;
}
void snmpVbOk(SNMP_VB *vb) {
    bindingOf(vb)->answer.answered = true;
}
void snmpVbError(SNMP_VB *vb, int status) {
    Answer &a = bindingOf(vb)->answer;
    a.answered = true;
    a.status = status;
}

// ---- services
// ---------------------------------------------------------------------------------------
void snmpdLog(int level, const char *text) {
    static const int shown = [] {
        std::string v = host::setting("snmp-log", "0");
        return std::atoi(v.c_str());
    }();
    if (level <= shown && level > 0 && text != nullptr) vx::printf("%s", text);
}

STATUS snmpdViewEntrySet(uint16_t view, const OIDC_T *subtree, int len, const uint8_t *mask,
                         int maskLen, int type) {
    if (subtree == nullptr || len <= 0 || len > SNMP_MAX_OID || (type != 1 && type != 2))
        return ERROR;
    std::lock_guard<std::mutex> g(viewLock);
    Oid tree(subtree, subtree + len);
    std::vector<uint8_t> m;
    if (mask != nullptr && maskLen > 0) m.assign(mask, mask + maskLen);
    for (ViewEntry &e : views) {
        if (e.view == view && e.subtree == tree) {
            e.mask = m;
            e.type = type;
            return OK;
        }
    }
    views.push_back(ViewEntry{view, tree, m, type});
    return OK;
}

void snmpdInitFinish(void *) {
    if (snmpdApplication.trapSend != nullptr) snmpdApplication.trapSend(0, 0);
}

void snmpdPktProcess(int len, const char *buf, const void *remote, const void *local, void *sock) {
    if (len <= 0 || buf == nullptr) return;
    std::vector<uint8_t> out;
    int status = NO_ERROR;
    if (!handle(reinterpret_cast<const uint8_t *>(buf), static_cast<size_t>(len), remote, local,
                out, status))
        return;
    // A reply counts as sent only when the transport took it.
    if (snmpdApplication.ioWrite != nullptr &&
        snmpdApplication.ioWrite(sock, reinterpret_cast<const char *>(out.data()),
                                 static_cast<int>(out.size()), remote) >= 0)
        countSent(status);
}

STATUS snmpdTrapSend(void *sock, int count, const void *dests, const char *community,
                     const OIDC_T *enterprise, int enterpriseLen, uint32_t agentAddr, int generic,
                     int specific) {
    if (dests == nullptr || community == nullptr || enterprise == nullptr || enterpriseLen < 2 ||
        enterpriseLen > SNMP_MAX_OID || snmpdApplication.ioWrite == nullptr)
        return ERROR;
    std::vector<uint8_t> trap =
        host::snmp::encodeTrap(community, Oid(enterprise, enterprise + enterpriseLen), agentAddr,
                               generic, specific, upTime());
    STATUS r = OK;
    for (int i = 0; i < count; ++i) {
        const void *dest = static_cast<const uint8_t *>(dests) + 16 * i;
        if (snmpdApplication.ioWrite(sock, reinterpret_cast<const char *>(trap.data()),
                                     static_cast<int>(trap.size()), dest) < 0)
            r = ERROR;
        else
            counters[kOutTraps]++;
    }
    return r;
}

void snmpdBadCommunityName() {
    counters[kInBadCommunityNames]++;
}

STATUS snmpdStart(const SNMP_MIB_MODULE *modules, int count) {
    if (started || snmpdApplication.ioMain == nullptr) return ERROR;
    for (int i = 0; i < count && modules != nullptr; ++i)
        if (modules[i].init != nullptr && modules[i].init() != 0) return ERROR;
    registryBuild();
    startNanos = host::targetNanos();
    if (SNMP_CoarseLock == nullptr) SNMP_CoarseLock = semMCreate(SEM_Q_PRIORITY);
    if (snmpdInitFinishedSem == nullptr) snmpdInitFinishedSem = semBCreate(SEM_Q_FIFO, SEM_EMPTY);
    started = true;
    if (taskSpawn("tSnmpTmr", 150, 0, 8192, timerTask) == ERROR) return ERROR;
    if (taskSpawn("tSnmpd", 150, 0, 32768, agentTask) == ERROR) return ERROR;
    return OK;
}

// ---- host side
// -----------------------------------------------------------------------------------
namespace host::snmp {
namespace {
std::atomic<int> boundPort;
}

uint32_t counter(int id) {
    return id > 0 && id < static_cast<int>(counters.size()) ? counters[id].load() : 0;
}
void count(int id) {
    if (id > 0 && id < static_cast<int>(counters.size())) counters[id]++;
}

std::vector<uint8_t> process(const uint8_t *data, size_t len) {
    if (registry.empty() || registeredTree != snmpdApplication.tree) registryBuild();
    if (SNMP_CoarseLock == nullptr) SNMP_CoarseLock = semMCreate(SEM_Q_PRIORITY);
    uint8_t remote[16] = {16, 2, 0x30, 0x39, 127, 0, 0, 1};
    std::vector<uint8_t> out;
    int status = NO_ERROR;
    if (!handle(data, len, remote, remote, out, status))
        out.clear();
    else
        countSent(status);  // handed to the caller
    return out;
}

void agentPortBound(int port) {
    boundPort = port;
}
namespace {
std::mutex routesLock;
std::string boundRoutes;
}  // namespace
std::atomic<bool> bindRefused{false};
void agentBindRefused() {
    bindRefused = true;
}
void agentRoutesBound(const std::string &routes) {
    std::lock_guard<std::mutex> g(routesLock);
    boundRoutes = routes;
}
int agentPort() {
    return boundPort;
}
int trapPort() {
    std::string v = setting("snmp-trap-port", "162");
    int p = std::atoi(v.c_str());
    return p > 0 && p <= 65535 ? p : 162;
}

std::string status() {
    char line[96];
    std::string out;
    std::snprintf(line, sizeof line, "agent-port %d\ntrap-port %d\n", agentPort(), trapPort());
    out += line;
    out += std::string("agent-state ") + (agentPort() != 0 ? "listening\n"
                                          : bindRefused    ? "retrying\n"
                                                           : "starting\n");
    {
        std::lock_guard<std::mutex> g(routesLock);
        out += boundRoutes;
    }
    static constexpr std::pair<int, const char *> names[] = {
        {kInPkts, "snmpInPkts"},
        {kOutPkts, "snmpOutPkts"},
        {kInBadVersions, "snmpInBadVersions"},
        {kInBadCommunityNames, "snmpInBadCommunityNames"},
        {kInASNParseErrs, "snmpInASNParseErrs"},
        {kInGetRequests, "snmpInGetRequests"},
        {kInGetNexts, "snmpInGetNexts"},
        {kInSetRequests, "snmpInSetRequests"},
        {kOutTraps, "snmpOutTraps"},
        {kSilentDrops, "snmpSilentDrops"},
    };
    for (auto [id, name] : names) {
        std::snprintf(line, sizeof line, "%s %u\n", name, counter(id));
        out += line;
    }
    return out;
}

}  // namespace host::snmp
