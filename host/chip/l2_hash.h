// The L2 block's hash commands: lookup, insert and delete of an L2X entry by its key. The block
// hashes the key itself (its own bit-serial CRCs, with the selection in HASH_CONTROL) and scans
// the bucket's eight entries, so the driver's hashing is checked against an independent one.
// The block is an agent on the S-bus (host/chip/sbus.h): it takes its commands before the
// storage does and reads and writes the L2X entries and HASH_CONTROL over the bus.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/chip/chip_layout.h"
#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class L2Engine;

class L2Block : public ChipDevice, public SbusAgent {
  public:
    // The modification FIFO that hears of every insert and delete (host/chip/l2_engine.h).
    void setEngine(L2Engine *engine) { engine_ = engine; }
    const char *name() const override { return "L2 block"; }
    uint64_t opcodes() const override;
    bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) override;

    // Faults: the next `count` L2 commands fail with the modification FIFO full (insert and
    // delete), fail with a parity error on the bucket's slots in `bitmap`, or answer with an
    // opcode that is not their acknowledgement (and leave the table alone).
    void failModfifo(int count);
    void failParity(int count, uint8_t bitmap);
    void badReply(int count);

    void powerOn() override { clearFaults(); }
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    struct Faults {
        int modfifo = 0;
        int parity = 0;
        uint8_t parityBitmap = 0;
        int badReply = 0;
    };
    std::mutex m_;
    Faults faults_;
    L2Engine *engine_ = nullptr;
};

namespace l2hash {

// Request and acknowledgement opcodes.
constexpr uint32_t kInsertCmd = layout::ARL_INSERT_CMD;
constexpr uint32_t kInsertAck = layout::ARL_INSERT_DONE;
constexpr uint32_t kDeleteCmd = layout::ARL_DELETE_CMD;
constexpr uint32_t kDeleteAck = layout::ARL_DELETE_DONE;
constexpr uint32_t kLookupCmd = layout::L2_LOOKUP_CMD_MSG;
constexpr uint32_t kLookupAck = layout::L2_LOOKUP_ACK_MSG;

constexpr int kSlots = 8;  // entries per bucket

// The chip's L2 block serves the message when it is an L2 command: true then, with *ok false when
// the block refuses it (not the L2 block, wrong length); false for any other message. The request
// is a header and the three entry words; the reply a header (bit 0 set when the operation failed)
// and four data words: the entry in bits 0-92, its index in 93-105, bucket full (insert) or not
// found (delete and lookup) in 106, modification FIFO full in 107, the bucket's parity-error bitmap
// in 108-115. With the modification FIFO enabled and full, inserts and deletes fail with bit 107
// and change nothing; else each change appends its record.
bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok);

// The block's bucket of a key (the 48-bit MAC address, first octet most significant, and the
// VLAN id) under a hash selection of HASH_CONTROL.L2_AND_VLAN_MAC_HASH_SELECT.
uint32_t bucketOf(uint64_t mac, uint32_t vlan, int hashSelect);
// The bucket of a VLAN_MAC key (the 48-bit source MAC address) among `buckets` (a power of two)
// under the same hash selection: the CRCs over the address's 48 bits, lowest first, or its low
// bits.
uint32_t vlanMacBucketOf(uint64_t mac, int hashSelect, uint32_t buckets);
// The hash CRCs over the 64-bit L2 key, bit by bit in key order (bit 0 first).
uint32_t keyCrc32(uint64_t key);
uint16_t keyCrc16(uint64_t key);

// The chip's L2 block's faults (L2Block).
void failModfifo(int count);
void failParity(int count, uint8_t bitmap);
void badReply(int count);
void clearFaults();

}  // namespace l2hash
}  // namespace chip
