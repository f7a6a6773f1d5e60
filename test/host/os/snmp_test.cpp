// The SNMP engine over a small application: the decoder's limits (bad datagrams are dropped and
// counted, the next request is answered), GET, GETNEXT and GETBULK with the v2c exceptions and
// their v1 statuses, SET with all tests before any set, and the reply size limit.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/os/internal/host_kernel.h"
#include "host/os/internal/snmp_host.h"
#include "host/os/snmp/snmp.h"
#include "test/support/gcc_bounds.h"

namespace {

using host::snmp::Message;
using host::snmp::VarBind;
using Oid = std::vector<uint32_t>;

// The test MIB under 1.3.6.1.4.1.99: a writable scalar .1 (test accepts 0-5; a set of 4 fails),
// a read-only text .2 whose length is settable by the test, and a table .3.1.c whose next
// routine gives instances 3, 1, 2 (its own order, which a walk must not follow).
int32_t scalar;
// Counts calls of scalarSet, including the ones that fail, so a test can tell "no set was tried"
// from "a set was tried and refused".
int setsRun;
std::string text = "hello";

// compl_ holds the compc sub-identifiers that follow the leaf's name. A scalar has the single
// instance .0, so 99.1.0 arrives as compc 1 with {0}, while 99.1.1 is refused.
void scalarGet(OIDC_T, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    if (compc != 1 || compl_[0] != 0) return snmpVbError(vb, NO_SUCH_NAME);
    snmpVbInt(vb, scalar);
}
void scalarNext(OIDC_T c, int compc, const OIDC_T *, SNMP_PKT *p, SNMP_VB *vb) {
    if (compc != 0) return snmpVbNoNext(vb);
    constexpr OIDC_T zero = 0;
    // The instance is set on the binding first, then the get routine fills in its value, so GET
    // and GETNEXT share one source of values.
    snmpVbInstance(vb, 1, &zero);
    scalarGet(c, 1, &zero, p, vb);
}
// Accepts 4 although scalarSet refuses it. This gives the tests a value that passes the test phase
// and fails in the set phase.
void scalarTest(OIDC_T, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    if (compc != 1 || compl_[0] != 0) return snmpVbError(vb, NO_SUCH_NAME);
    if (vb->intValue < 0 || vb->intValue > 5) return snmpVbError(vb, WRONG_VALUE);
    snmpVbOk(vb);
}
// The call is counted before the refusal, and a refused 4 leaves scalar as it was.
void scalarSet(OIDC_T, int, const OIDC_T *, SNMP_PKT *, SNMP_VB *vb) {
    ++setsRun;
    if (vb->intValue == 4) return snmpVbError(vb, COMMIT_FAILED);
    scalar = vb->intValue;
    snmpVbOk(vb);
}
void textGet(OIDC_T, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    if (compc != 1 || compl_[0] != 0) return snmpVbError(vb, NO_SUCH_NAME);
    snmpVbString(vb, text.data(), static_cast<int>(text.size()));
}
void textNext(OIDC_T c, int compc, const OIDC_T *, SNMP_PKT *p, SNMP_VB *vb) {
    if (compc != 0) return snmpVbNoNext(vb);
    constexpr OIDC_T zero = 0;
    snmpVbInstance(vb, 1, &zero);
    textGet(c, 1, &zero, p, vb);
}
constexpr OIDC_T kRowOrder[] = {3, 1, 2};
// The value encodes its place as column times 10 plus row: column 2, row 3 reads 23.
void rowGet(OIDC_T c, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    if (compc != 1 || compl_[0] < 1 || compl_[0] > 3) return snmpVbError(vb, NO_SUCH_NAME);
    snmpVbInt(vb, static_cast<int32_t>(c * 10 + compl_[0]));
}
// Without an instance this starts at 3, then follows 3 with 1 and 1 with 2. After 2, at becomes 3
// and there is no next. An unknown instance such as 9 runs off the list, at becomes 4, and it also
// ends.
void rowNext(OIDC_T c, int compc, const OIDC_T *compl_, SNMP_PKT *p, SNMP_VB *vb) {
    int at = 0;
    // With two or more sub-identifiers at stays 0, so the routine answers its first instance, 3,
    // whatever was asked.
    if (compc == 1) {
        while (at < 3 && kRowOrder[at] != compl_[0]) ++at;
        ++at;
    }
    if (at >= 3) return snmpVbNoNext(vb);
    snmpVbInstance(vb, 1, &kRowOrder[at]);
    rowGet(c, 1, &kRowOrder[at], p, vb);
}

constexpr SNMP_GROUP kScalar = {scalarGet, scalarNext, scalarTest, scalarSet};
// A read-only group has no test or set routine, so the engine must refuse a SET from the access
// field before it would call one.
constexpr SNMP_GROUP kText = {textGet, textNext, nullptr, nullptr};
constexpr SNMP_GROUP kRows = {rowGet, rowNext, nullptr, nullptr};
// The leaves are listed out of OID order on purpose: column 2 of the table comes first. A walk has
// to come out sorted all the same.
const SNMP_LEAF kTree[] = {
    {{1, 3, 6, 1, 4, 1, 99, 3, 1, 2}, 10, VT_NUMBER, SNMP_READ_ONLY, &kRows, 2},
    {{1, 3, 6, 1, 4, 1, 99, 1}, 8, VT_NUMBER, SNMP_READ_WRITE, &kScalar, 1},
    {{1, 3, 6, 1, 4, 1, 99, 2}, 8, VT_STRING, SNMP_READ_ONLY, &kText, 2},
    {{1, 3, 6, 1, 4, 1, 99, 3, 1, 1}, 10, VT_NUMBER, SNMP_READ_ONLY, &kRows, 1},
};

// Returns 0 to accept the packet and nonzero to refuse it. The length is compared first, so memcmp
// never reads past a community shorter than 6 bytes.
int validate(SNMP_PKT *pkt, const void *, const void *) {
    if (pkt->communityLen != 6 || std::memcmp(pkt->community, "public", 6) != 0) {
        snmpdBadCommunityName();
        return 1;
    }
    // This must be the view number that SetUp fills in.
    pkt->viewIndex = 7;
    return 0;
}

const Oid kScalarOid = {1, 3, 6, 1, 4, 1, 99, 1, 0};
const Oid kTextOid = {1, 3, 6, 1, 4, 1, 99, 2, 0};
const Oid kSysDescr = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const Oid kCounters = {1, 3, 6, 1, 2, 1, 11};

// Each test runs against a fresh application record but shares the engine's counters with the
// others, so counters are compared with a value read beforehand and not with fixed numbers.
class SnmpEngine : public ::testing::Test {
  protected:
    // Keeps the global application record for TearDown to restore, then installs the test's tree
    // and resets the state that the routines above use.
    void SetUp() override {
        saved_ = snmpdApplication;
        SNMP_APPLICATION app{};
        app.communityValidate = validate;
        app.tree = kTree;
        app.treeSize = 4;
        app.sysDescr = "test agent";
        snmpdApplication = app;
        // The view covers everything under 1.3, so both the engine's own objects under 1.3.6.1.2.1
        // and the test tree are visible.
        constexpr OIDC_T internet[] = {1, 3};
        constexpr uint8_t mask[] = {0xFF};
        snmpdViewEntrySet(7, internet, 2, mask, 1, 1);
        scalar = 1;
        setsRun = 0;
        text = "hello";
    }
    void TearDown() override { snmpdApplication = saved_; }

    // version is the number on the wire: 0 is v1 and 1 is v2c. The request id is fixed so that a
    // test can check that the reply repeats it.
    static Message request(int version, uint8_t pdu, std::vector<VarBind> vbs,
                           const std::string &community = "public") {
        Message m;
        m.version = version;
        m.community = community;
        m.pdu = pdu;
        m.requestId = 4711;
        m.vbs = std::move(vbs);
        return m;
    }
    static VarBind null(const Oid &name) { return VarBind{name, {}}; }
    static VarBind integer(const Oid &name, int64_t v) {
        VarBind b{name, {}};
        b.value.type = VT_NUMBER;
        b.value.num = v;
        return b;
    }
    // Sends a request; the decoded reply (pdu 0 when there was none).
    static Message exchange(const Message &req) { return exchangeBytes(host::snmp::encode(req)); }
    // Runs the engine on raw bytes and decodes its answer. An empty result means the datagram was
    // dropped, and the caller then gets a default Message whose pdu is 0.
    static Message exchangeBytes(const std::vector<uint8_t> &bytes) {
        std::vector<uint8_t> out = host::snmp::process(bytes.data(), bytes.size());
        Message rep;
        if (out.empty()) return rep;
        EXPECT_LE(out.size(), 2048u);
        // A reply decodes as a request would, once its PDU tag is a request's.
        std::vector<uint8_t> asRequest = out;
        // Finds the PDU tag by stepping over the outer header. With a long length such as 30 82 hi
        // lo the header is 2 + 2 = 4 bytes, with a short one it is 2.
        size_t at = asRequest[1] & 0x80 ? 2 + (asRequest[1] & 0x7F) : 2;
        at += 3;                      // version
        // Skips the community's tag and length and as many bytes as the length says: 2 + 6 for
        // "public". This relies on a community shorter than 128 bytes.
        at += 2 + asRequest[at + 1];  // community
        EXPECT_EQ(asRequest[at], 0xA2);
        asRequest[at] = 0xA0;
        EXPECT_EQ(host::snmp::decode(asRequest.data(), asRequest.size(), rep),
                  host::snmp::Decode::ok);
        // Puts the reply's own tag back, since the tests use it to tell a reply from none.
        rep.pdu = 0xA2;
        return rep;
    }

    SNMP_APPLICATION saved_;
};

// The answer's status, index and each binding's value type.
struct Case {
    int version;
    Oid name;
    int status;
    uint8_t type;
};

TEST_F(SnmpEngine, GetAnswersValuesAndTheMissingAsEachVersionSays) {
    const Case cases[] = {
        {1, kScalarOid, NO_ERROR, VT_NUMBER},
        {0, kScalarOid, NO_ERROR, VT_NUMBER},
        {1, kSysDescr, NO_ERROR, VT_STRING},
        {1, {1, 3, 6, 1, 4, 1, 99, 1, 1}, NO_ERROR, 0x81},  // noSuchInstance
        {1, {1, 3, 6, 1, 4, 1, 98}, NO_ERROR, 0x80},        // noSuchObject
        {0, {1, 3, 6, 1, 4, 1, 99, 1, 1}, NO_SUCH_NAME, VT_NULL},
        {0, {1, 3, 6, 1, 4, 1, 98}, NO_SUCH_NAME, VT_NULL},
    };
    for (const Case &c : cases) {
        Message rep = exchange(request(c.version, SNMP_PDU_GET, {null(c.name)}));
        ASSERT_EQ(rep.pdu, 0xA2);
        EXPECT_EQ(rep.requestId, 4711);
        EXPECT_EQ(rep.version, c.version);
        EXPECT_EQ(rep.errorStatus, c.status) << c.name.size();
        // Each request has one binding, so an error can only point at index 1. Without an error
        // the index is 0.
        EXPECT_EQ(rep.errorIndex, c.status ? 1 : 0);
        ASSERT_EQ(rep.vbs.size(), 1u);
        EXPECT_EQ(rep.vbs[0].value.type, c.type);
    }
    Message rep = exchange(request(1, SNMP_PDU_GET, {null(kSysDescr)}));
    EXPECT_EQ(std::string(rep.vbs[0].value.bytes.begin(), rep.vbs[0].value.bytes.end()),
              "test agent");
}

TEST_F(SnmpEngine, WrongCommunityGetsNoReplyAndIsCounted) {
    // The three names differ from "public" by one byte less, one byte more and by case alone, so a
    // prefix match or a match that ignores case would show up here.
    uint32_t before = host::snmp::counter(4);
    for (const char *community : {"publi", "publicc", "PUBLIC"})
        EXPECT_EQ(exchange(request(1, SNMP_PDU_GET, {null(kScalarOid)}, community)).pdu, 0);
    EXPECT_EQ(host::snmp::counter(4), before + 3);
}

TEST_F(SnmpEngine, NextAnswersTheLexicographicSuccessorWhateverTheGroupsOrder) {
    std::vector<Oid> seen;
    Oid at = {1, 3, 6, 1, 4, 1, 99};
    // Eight instances and the end take nine requests. The bound of ten makes a walk that never
    // ends fail the comparison below instead of hanging.
    for (int i = 0; i < 10; ++i) {
        Message rep = exchange(request(1, SNMP_PDU_GETNEXT, {null(at)}));
        ASSERT_EQ(rep.errorStatus, 0);
        if (rep.vbs[0].value.type == 0x82) break;  // endOfMibView
        // Each answered name becomes the next question, as a manager walking the tree would do it.
        at = rep.vbs[0].name;
        seen.push_back(at);
    }
    const Oid p = {1, 3, 6, 1, 4, 1, 99};
    auto under = [&](std::initializer_list<uint32_t> rest) {
        Oid o = p;
        o.insert(o.end(), rest);
        return o;
    };
    std::vector<Oid> want = {under({1, 0}),       under({2, 0}),       under({3, 1, 1, 1}),
                             under({3, 1, 1, 2}), under({3, 1, 1, 3}), under({3, 1, 2, 1}),
                             under({3, 1, 2, 2}), under({3, 1, 2, 3})};
    EXPECT_EQ(seen, want);
    // From a name between instances, or past a column's last: the next one above it.
    const std::pair<Oid, Oid> steps[] = {{under({3, 1, 1, 1, 7}), under({3, 1, 1, 2})},
                                         {under({3, 1, 1, 9}), under({3, 1, 2, 1})},
                                         {under({3, 1, 1}), under({3, 1, 1, 1})},
                                         {under({2, 0, 0}), under({3, 1, 1, 1})}};
    // rowNext alone would answer these wrongly: asked from 3.1.1.1.7 it gives row 3, where row 2
    // is the next one. The engine has to search the group for the least instance above the name.
    for (const auto &[from, next] : steps) {
        Message r = exchange(request(1, SNMP_PDU_GETNEXT, {null(from)}));
        ASSERT_EQ(r.errorStatus, 0);
        EXPECT_EQ(r.vbs[0].name, next);
    }
    // v1 at the end: noSuchName.
    Message rep = exchange(request(0, SNMP_PDU_GETNEXT, {null(want.back())}));
    EXPECT_EQ(rep.errorStatus, NO_SUCH_NAME);
    EXPECT_EQ(rep.errorIndex, 1);
}

TEST_F(SnmpEngine, SetTestsEveryBindingBeforeAnySet) {
    struct SetCase {
        int version;
        std::vector<VarBind> vbs;
        int status;
        int index;
        int setsRun;
        int32_t after;
    };
    // The type matches the leaf's, so the refusal can only come from the leaf being read-only.
    VarBind text2 = null(kTextOid);
    text2.value.type = VT_STRING;
    // A string sent to the numeric, writable scalar, so only the type is at fault.
    VarBind wrongType = null(kScalarOid);
    wrongType.value.type = VT_STRING;
    // scalar starts at 1, so 1 in the last column means nothing was set. With 2 and 9 in one
    // request, 9 fails the test phase: index 2, no set run, and the valid 2 is not applied. The v1
    // rows show the same failures under the older statuses.
    const SetCase cases[] = {
        {1, {integer(kScalarOid, 3)}, NO_ERROR, 0, 1, 3},
        {1, {integer(kScalarOid, 2), integer(kScalarOid, 9)}, WRONG_VALUE, 2, 0, 1},
        {0, {integer(kScalarOid, 2), integer(kScalarOid, 9)}, BAD_VALUE, 2, 0, 1},
        {1, {text2}, NOT_WRITABLE, 1, 0, 1},
        {0, {text2}, NO_SUCH_NAME, 1, 0, 1},
        {1, {wrongType}, WRONG_TYPE, 1, 0, 1},
        {1, {integer({1, 3, 6, 1, 4, 1, 99, 1, 5}, 1)}, NO_CREATION, 1, 0, 1},
        {1, {integer({1, 3, 6, 1, 4, 1, 98, 1}, 1)}, NOT_WRITABLE, 1, 0, 1},
        // The second set fails: commitFailed on it, the first stays done, nothing after runs.
        {1,
         {integer(kScalarOid, 2), integer(kScalarOid, 4), integer(kScalarOid, 5)},
         COMMIT_FAILED,
         2,
         2,
         2},
        {0, {integer(kScalarOid, 2), integer(kScalarOid, 4)}, GEN_ERR, 2, 2, 2},
    };
    for (const SetCase &c : cases) {
        // Reset for each case, because a case that sets the scalar would otherwise change the next
        // one's starting point.
        scalar = 1;
        setsRun = 0;
        Message rep = exchange(request(c.version, SNMP_PDU_SET, c.vbs));
        ASSERT_EQ(rep.pdu, 0xA2);
        EXPECT_EQ(rep.errorStatus, c.status);
        EXPECT_EQ(rep.errorIndex, c.index);
        EXPECT_EQ(setsRun, c.setsRun);
        EXPECT_EQ(scalar, c.after);
        EXPECT_EQ(rep.vbs.size(), c.vbs.size());
    }
}

TEST_F(SnmpEngine, BulkRepeatsAndIsCutAtTheReplySize) {
    Message req = request(1, SNMP_PDU_GETBULK, {null(kSysDescr), null({1, 3, 6, 1, 4, 1, 99})});
    // In a GETBULK these two fields carry other meanings. One non-repeater and four repetitions of
    // the single other name give 1 + 4 * 1 = 5 bindings.
    req.errorStatus = 1;  // non-repeaters
    req.errorIndex = 4;   // max-repetitions
    Message rep = exchange(req);
    ASSERT_EQ(rep.errorStatus, 0);
    ASSERT_EQ(rep.vbs.size(), 5u);
    EXPECT_EQ(rep.vbs[0].name, (Oid{1, 3, 6, 1, 2, 1, 1, 2, 0}));
    // The four repetitions run through .1.0, .2.0, .3.1.1.1 and .3.1.1.2, so they cross from leaf
    // to leaf as a walk does.
    EXPECT_EQ(rep.vbs[4].name, (Oid{1, 3, 6, 1, 4, 1, 99, 3, 1, 1, 2}));

    // A long text: repetitions stop where the reply would pass 2,048 bytes.
    text.assign(700, 'x');
    req = request(1, SNMP_PDU_GETBULK, {null({1, 3, 6, 1, 4, 1, 99, 1, 0})});
    req.errorIndex = 1000000;
    // Makes four repeaters of the same name, whose successor is the text at .2.0. Two texts take
    // 1,400 bytes, and a third would bring them to 2,100, past the limit. The huge repetition
    // count must not matter.
    for (int i = 0; i < 3; ++i) req.vbs.push_back(null({1, 3, 6, 1, 4, 1, 99, 1, 0}));
    rep = exchange(req);
    ASSERT_EQ(rep.pdu, 0xA2);
    EXPECT_EQ(rep.errorStatus, 0);
    EXPECT_EQ(rep.vbs.size(), 2u);  // two of the four texts fit

    // A GET whose reply cannot fit: tooBig, no bindings in v2c, the request's in v1.
    text.assign(1000, 'y');
    // Three texts of 1,000 bytes exceed 2,048 by themselves. Unlike GETBULK, a GET may not be cut
    // short, so the whole request fails.
    rep = exchange(request(1, SNMP_PDU_GET, {null(kTextOid), null(kTextOid), null(kTextOid)}));
    EXPECT_EQ(rep.errorStatus, TOO_BIG);
    EXPECT_TRUE(rep.vbs.empty());
    rep = exchange(request(0, SNMP_PDU_GET, {null(kTextOid), null(kTextOid), null(kTextOid)}));
    EXPECT_EQ(rep.errorStatus, TOO_BIG);
    EXPECT_EQ(rep.vbs.size(), 3u);
}

// Tables of 30 rows under .5 for the cost of a GETNEXT, each next routine's calls counted: .5.1
// walks in OID order and says so, .5.2 walks backwards (an order of its own), .5.3 walks
// backwards but says it walks in OID order.
constexpr OIDC_T kManyRows = 30;
// Indexed by table number, 1 to 3, so slot 0 stays at zero.
int nextCalls[4];
// The value is table times 100 plus row, so row 11 of table 2 reads 211 and a value from the wrong
// table cannot pass.
void manyGet(OIDC_T c, int compc, const OIDC_T *compl_, SNMP_PKT *, SNMP_VB *vb) {
    if (compc != 1 || compl_[0] < 1 || compl_[0] > kManyRows) return snmpVbError(vb, NO_SUCH_NAME);
    snmpVbInt(vb, static_cast<int32_t>(c * 100 + compl_[0]));
}
// Starts at row 1 and adds one each time. After row 30 comes 31, which is out of range and ends
// the table.
void forwardNext(OIDC_T c, int compc, const OIDC_T *compl_, SNMP_PKT *p, SNMP_VB *vb) {
    ++nextCalls[c];
    const OIDC_T i = compc == 0 ? 1 : compl_[0] + 1;
    if (i > kManyRows) return snmpVbNoNext(vb);
    snmpVbInstance(vb, 1, &i);
    manyGet(c, 1, &i, p, vb);
}
// Starts at row 30 and goes down, ending after row 1. The upper check ends it as well for an
// instance beyond the table: from 40 the next would be 39.
void backwardNext(OIDC_T c, int compc, const OIDC_T *compl_, SNMP_PKT *p, SNMP_VB *vb) {
    ++nextCalls[c];
    const OIDC_T i = compc == 0 ? kManyRows : compl_[0] - 1;
    if (i < 1 || i > kManyRows) return snmpVbNoNext(vb);
    snmpVbInstance(vb, 1, &i);
    manyGet(c, 1, &i, p, vb);
}
constexpr SNMP_GROUP kForward = {manyGet, forwardNext, nullptr, nullptr, true};
constexpr SNMP_GROUP kBackward = {manyGet, backwardNext, nullptr, nullptr};
// Uses the same backward routine as kBackward but claims OID order through the last field, so the
// engine may not rely on the claim without checking the answer.
constexpr SNMP_GROUP kBackwardSaysForward = {manyGet, backwardNext, nullptr, nullptr, true};
const SNMP_LEAF kManyTree[] = {
    {{1, 3, 6, 1, 4, 1, 99, 5, 1}, 9, VT_NUMBER, SNMP_READ_ONLY, &kForward, 1},
    {{1, 3, 6, 1, 4, 1, 99, 5, 2}, 9, VT_NUMBER, SNMP_READ_ONLY, &kBackward, 2},
    {{1, 3, 6, 1, 4, 1, 99, 5, 3}, 9, VT_NUMBER, SNMP_READ_ONLY, &kBackwardSaysForward, 3},
};

// A GETNEXT asks a routine that walks in OID order once; any other is walked once a request
// (30 rows and the end), however many steps a GETBULK takes through it, and one that breaks its
// word is walked too, so every answer is still the least instance above the name.
TEST_F(SnmpEngine, NextAsksAnInOrderRoutineOnceAndWalksAnyOtherOnceARequest) {
    // Swaps only the tree in the installed record, and TearDown restores the whole record.
    snmpdApplication.tree = kManyTree;
    snmpdApplication.treeSize = 3;
    auto row = [](OIDC_T table, OIDC_T instance) {
        return Oid{1, 3, 6, 1, 4, 1, 99, 5, table, instance};
    };
    // calls is the number of calls to the routine of the named table alone, so work done in a
    // following table is not counted.
    struct Step {
        OIDC_T table;
        Oid from;
        Oid next;
        int calls;
    };
    // From row 10 of table 2 a full walk makes 30 calls that give rows and one that reports the
    // end, 31 in all. Table 3 is first trusted and answers row 9, which is not above 10, so the 31
    // calls of the walk come on top.
    const Step steps[] = {
        {1, row(1, 10), row(1, 11), 1},
        {1, {1, 3, 6, 1, 4, 1, 99, 5, 1}, row(1, 1), 1},
        {1, row(1, kManyRows), row(2, 1), 1},  // the next table's first, found by its walk
        {2, row(2, 10), row(2, 11), 31},
        {2, row(2, 10), row(2, 11), 31},  // a new request walks again
        {3, row(3, 10), row(3, 11), 32},  // its own answer (9) and then the walk
    };
    for (const Step &st : steps) {
        SCOPED_TRACE("table " + std::to_string(st.table) + " from ." +
                     std::to_string(st.from.back()));
        for (int &n : nextCalls) n = 0;
        Message rep = exchange(request(1, SNMP_PDU_GETNEXT, {null(st.from)}));
        ASSERT_EQ(rep.errorStatus, 0);
        ASSERT_EQ(rep.vbs.size(), 1u);
        EXPECT_EQ(rep.vbs[0].name, st.next);
        // In the answered name the sub-identifier at position 8 is the table and the one at
        // position 9 the row, which is how manyGet builds the value.
        EXPECT_EQ(rep.vbs[0].value.num, int64_t(st.next[8]) * 100 + st.next[9]);
        EXPECT_EQ(nextCalls[st.table], st.calls);
    }

    for (int &n : nextCalls) n = 0;
    Message req = request(1, SNMP_PDU_GETBULK, {null({1, 3, 6, 1, 4, 1, 99, 5, 2})});
    req.errorIndex = 10;  // max-repetitions
    Message rep = exchange(req);
    ASSERT_EQ(rep.errorStatus, 0);
    ASSERT_EQ(rep.vbs.size(), 10u);
    for (OIDC_T i = 0; i < 10; ++i) EXPECT_EQ(rep.vbs[i].name, row(2, i + 1));
    // Ten repetitions cost the same 31 calls as a single step, so the result of the walk is kept
    // for the length of the request.
    EXPECT_EQ(nextCalls[2], 31);
}

// A GET of .1.0 in v2c.
std::vector<uint8_t> getBytes() {
    Message m;
    m.version = 1;
    m.community = "public";
    m.pdu = SNMP_PDU_GET;
    m.requestId = 1;
    m.vbs = {VarBind{kScalarOid, {}}};
    return host::snmp::encode(m);
}

// An element: tag, definite length, contents.
QEL_GCC12_FALSE_BOUNDS_BEGIN
std::vector<uint8_t> tlv(uint8_t tag, const std::vector<uint8_t> &contents) {
    // Lengths up to 127 take one byte. 200 becomes 81 C8, and 300 becomes 82 01 2C: the branches
    // add the prefix and the high byte, and the shared push adds the low byte. Contents must stay
    // below 65,536 bytes.
    std::vector<uint8_t> out = {tag};
    size_t n = contents.size();
    if (n > 255)
        out.insert(out.end(), {0x82, static_cast<uint8_t>(n >> 8)});
    else if (n > 127)
        out.push_back(0x81);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), contents.begin(), contents.end());
    return out;
}
QEL_GCC12_FALSE_BOUNDS_END

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A datagram from raw parts: SEQUENCE { version, community, pdu-tag { 1, 0, 0, list } }.
std::vector<uint8_t> frame(std::vector<uint8_t> version, uint8_t tag, std::vector<uint8_t> list) {
    // The fixed part is request id 1, error status 0 and error index 0. version is passed as a
    // complete element, so a case can supply a malformed one.
    std::vector<uint8_t> pdu =
        cat({{0x02, 0x01, 0x01, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00}, tlv(0x30, list)});
    return tlv(0x30, cat({version, tlv(0x04, {'p', 'u', 'b', 'l', 'i', 'c'}), tlv(tag, pdu)}));
}

// oid is the encoded contents without tag and length, while value is a whole element, so its
// length can be made to disagree with its bytes. The default is a NULL.
std::vector<uint8_t> varbind(std::vector<uint8_t> oid, std::vector<uint8_t> value = {0x05, 0x00}) {
    return tlv(0x30, cat({tlv(0x06, oid), value}));
}

TEST_F(SnmpEngine, BadDatagramsAreDroppedAndCounted) {
    const std::vector<uint8_t> good = getBytes();
    const std::vector<uint8_t> v2c = {0x02, 0x01, 0x01};
    // The first byte packs the first two sub-identifiers as 40 * 1 + 3 = 0x2B. This also explains
    // the counts below: 2 + 127 makes 129 sub-identifiers and 2 + 126 makes 128.
    const std::vector<uint8_t> scalarName = {0x2B, 6, 1, 4, 1, 99, 1, 0};
    std::vector<uint8_t> longOid = {0x2B};
    for (int i = 0; i < 127; ++i) longOid.push_back(1);  // 129 sub-identifiers
    std::vector<uint8_t> maxOid = {0x2B};
    for (int i = 0; i < 126; ++i) maxOid.push_back(1);  // 128: still taken
    std::vector<uint8_t> big(3000, 0);
    std::vector<uint8_t> indefinite = good;
    // Byte 1 is the length of the outer SEQUENCE, which works because the request is short enough
    // for a one-byte length. 0x80 there means an indefinite length.
    indefinite[1] = 0x80;
    std::vector<uint8_t> pastEnd = good;
    // Claims one byte more than the datagram holds.
    pastEnd[1] = static_cast<uint8_t>(pastEnd[1] + 1);
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    std::vector<uint8_t> fiveLengthBytes = {0x30, 0x85, 0, 0, 0, 0, 5};

    struct Bad {
        const char *what;
        std::vector<uint8_t> bytes;
        int counter;  // 6 snmpInASNParseErrs, 3 snmpInBadVersions
    };
    // Each case breaks one rule. In the sub-identifier case, 90 80 80 80 00 carries seven bits a
    // byte, so 0x10 shifted left by 28 gives 2^32, one more than 32 bits can hold. The last case
    // announces two value bytes and supplies one.
    const Bad cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.end() - 3), 6},
        {"indefinite length", indefinite, 6},
        {"length past the end", pastEnd, 6},
        {"five length bytes", fiveLengthBytes, 6},
        {"5-byte INTEGER", frame({0x02, 0x05, 0, 0, 0, 0, 1}, 0xA0, varbind(scalarName)), 6},
        {"sub-identifier 2^32",
         frame(v2c, 0xA0, varbind({0x2B, 6, 1, 4, 1, 99, 0x90, 0x80, 0x80, 0x80, 0x00})), 6},
        {"129 sub-identifiers", frame(v2c, 0xA0, varbind(longOid)), 6},
        {"version 3", frame({0x02, 0x01, 0x03}, 0xA0, varbind(scalarName)), 3},
        {"unknown PDU tag", frame(v2c, 0xA9, varbind(scalarName)), 6},
        {"GETBULK in v1", frame({0x02, 0x01, 0x00}, 0xA5, varbind(scalarName)), 6},
        {"trailing bytes", trailing, 6},
        {"3,000 bytes", big, 6},
        {"value past its binding", frame(v2c, 0xA0, varbind(scalarName, {0x02, 0x02, 0x01})), 6},
    };
    for (const Bad &c : cases) {
        uint32_t before = host::snmp::counter(c.counter);
        std::vector<uint8_t> bytes = c.bytes;
        if (bytes.size() > 2048) bytes.resize(2048);  // what the agent's receive takes
        EXPECT_EQ(exchangeBytes(bytes).pdu, 0) << c.what;
        // Exactly one is added, so a datagram may not be counted twice on its way out of the
        // decoder.
        EXPECT_EQ(host::snmp::counter(c.counter), before + 1) << c.what;
        // A good request straight after each bad one shows that no decoder state is left behind.
        EXPECT_EQ(exchangeBytes(good).pdu, 0xA2) << c.what;
    }
    // The limits themselves are taken.
    Message rep = exchangeBytes(frame(v2c, 0xA0, varbind(maxOid)));
    EXPECT_EQ(rep.pdu, 0xA2);
    EXPECT_EQ(rep.vbs.at(0).name.size(), 128u);
    // Four bytes is the longest INTEGER accepted, and the leading zeros still give version 1. The
    // reply has to carry the version in one byte, because exchangeBytes steps over exactly three
    // bytes for it.
    rep = exchangeBytes(frame({0x02, 0x04, 0, 0, 0, 1}, 0xA0, varbind(scalarName)));
    EXPECT_EQ(rep.pdu, 0xA2);
}

TEST_F(SnmpEngine, CountersAreMibObjects) {
    uint32_t before = host::snmp::counter(1);
    Message rep = exchange(request(1, SNMP_PDU_GETNEXT, {null(kCounters)}));
    ASSERT_EQ(rep.vbs.size(), 1u);
    EXPECT_EQ(rep.vbs[0].name, (Oid{1, 3, 6, 1, 2, 1, 11, 1, 0}));
    EXPECT_EQ(rep.vbs[0].value.type, VT_COUNTER);
    // The request that asks for the counter is itself counted before the value is read, hence one
    // more than before.
    EXPECT_EQ(rep.vbs[0].value.num, before + 1);
}

// sysUpTime counts target time, not the host's: held target time holds it, and a step of target
// time moves it by as many hundredths.
TEST_F(SnmpEngine, UpTimeFollowsTargetTime) {
    const Oid sysUpTime = {1, 3, 6, 1, 2, 1, 1, 3, 0};
    // Reads sysUpTime through a full request, so the checks see what a manager would see.
    auto ticks = [&] {
        Message rep = exchange(request(1, SNMP_PDU_GET, {null(sysUpTime)}));
        EXPECT_EQ(rep.vbs.at(0).value.type, VT_TIMETICKS);
        return rep.vbs.at(0).value.num;
    };
    host::holdTargetTime(true);
    int64_t before = ticks();
    // Thirty milliseconds would be about three hundredths, enough to show if the value still
    // followed the host's clock.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(ticks(), before);
    // 2,500,000,000 ns is 2.5 s, which is 250 hundredths.
    host::advanceTargetTime(2'500'000'000);
    EXPECT_EQ(ticks(), before + 250);
    // The hold is global to the process, so it is released for the tests that follow.
    host::holdTargetTime(false);
}

// The transport's answer to a reply; the replies it was handed.
int writeResult;
int writes;
// A negative writeResult is handed back as the failure. Any other value reports the whole length
// as written, so 0 in the test below stands for success and not for zero bytes sent.
int writeReply(void *, const char *, int len, const void *) {
    ++writes;
    return writeResult < 0 ? writeResult : len;
}

TEST_F(SnmpEngine, AReplyTheTransportRefusedIsNotCountedAsSent) {
    snmpdApplication.ioWrite = writeReply;
    // The lock is created only if there is none yet, and it is left in place afterwards.
    SNMP_CoarseLock = SNMP_CoarseLock != nullptr ? SNMP_CoarseLock : semMCreate(SEM_Q_PRIORITY);
    std::vector<uint8_t> bytes = host::snmp::encode(request(1, SNMP_PDU_GET, {null(kSysDescr)}));
    uint8_t remote[16] = {16, 2, 0x30, 0x39, 127, 0, 0, 1};
    for (int result : {-1, 0}) {
        writeResult = result;
        writes = 0;
        uint32_t pkts = host::snmp::counter(2), responses = host::snmp::counter(28);
        snmpdPktProcess(static_cast<int>(bytes.size()),
                        reinterpret_cast<const char *>(bytes.data()), remote, remote, nullptr);
        // The reply is offered to the transport once in both cases, so a refusal is not tried
        // again.
        EXPECT_EQ(writes, 1);
        uint32_t sent = result < 0 ? 0 : 1;
        EXPECT_EQ(host::snmp::counter(2), pkts + sent) << result;        // snmpOutPkts
        EXPECT_EQ(host::snmp::counter(28), responses + sent) << result;  // snmpOutGetResponses
    }
}

TEST_F(SnmpEngine, TrapEncodingRoundTrips) {
    std::vector<uint8_t> trap =
        host::snmp::encodeTrap("fold marigolds", {1, 2, 3, 4, 5, 6}, 0, 0, 0, 1234);
    // SEQUENCE { 0, "fold marigolds", [4] { 1.2.3.4.5.6, 0.0.0.0, 0, 0, 1234, {} } }
    const std::vector<uint8_t> want = {0x30, 0x2E, 0x02, 0x01, 0x00, 0x04, 0x0E, 'f',  'o',  'l',
                                       'd',  ' ',  'm',  'a',  'r',  'i',  'g',  'o',  'l',  'd',
                                       's',  0xA4, 0x19, 0x06, 0x05, 0x2A, 0x03, 0x04, 0x05, 0x06,
                                       0x40, 0x04, 0x00, 0x00, 0x00, 0x00, 0x02, 0x01, 0x00, 0x02,
                                       0x01, 0x00, 0x43, 0x02, 0x04, 0xD2, 0x30, 0x00};
    // The whole encoding is compared byte for byte, lengths included: 0x2E is the 46 bytes after
    // the outer header, and the time 1234 is 04 D2 in two bytes.
    EXPECT_EQ(trap, want);
}

}  // namespace
