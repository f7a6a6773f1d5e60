// The L3 test chip's host-table commands (test/chip/dir56218_l3.yaml, a SYNTHETIC description):
// the L3X lookup, insert and delete by key, and the hash unit. It answers only while the tables
// of that chip have storage (the tests add it); on the DIR56218 alone its messages pass by and
// the S-bus refuses them.
// - L3X: the block hashes the key itself (its own bit-serial CRCs, HASH_CONTROL.HASH_SELECT in
//   the numbering of the L3X hash) into a bucket of 8 slots. A slot holds an entry while its bit
//   of the bucket's L3X_VALID row is set. An insert replaces the entry with the same key, else
//   takes the first free slot, writes L3X (L3_VALID 1, L3_HIT 0: the insert ignores the entry's
//   hit bit) and L3X_BASE, sets the valid bit and clears the hit bit of L3X_HIT; a full bucket
//   is refused (NACK). A delete clears the slot's rows and bits, an absent key is refused. A
//   lookup answers READ_MEM_ACK with words 1-3 of the stored entry and its index, or all ones in
//   words 1 and 2. The key is the destination address, with the source for an entry whose IPMC
//   is set and whose address is multicast (224.0.0.0/4).
// - A write of HASHINPUT row 0 puts the bucket of its key (KEY_TYPE 1: the address in the KEY's
//   first word; 2: with the source in its second) into HASH_OUTPUT.
// Fault word "l3-bucket-full [N]": the next N inserts are refused as with a full bucket.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class L3Block : public ChipDevice, public SbusAgent {
  public:
    const char *name() const override { return "L3 block"; }
    uint64_t opcodes() const override;
    bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) override;

    void failBucketFull(int count);

    void powerOn() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    bool serveL3x(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok);
    bool serveHashUnit(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok);
    bool takeBucketFull();

    std::mutex m_;
    int bucketFull_ = 0;
    uint32_t hashOutput_ = 0;  // with the bus held
};

namespace l3hash {

// The hash CRCs over the first `bits` bits of a key (bit b is bit b % 8 of byte b / 8), bit by
// bit in key order.
uint32_t keyCrc32(const uint8_t *key, int bits);
uint16_t keyCrc16(const uint8_t *key, int bits);
// The bucket of an L3X key (the destination address, and the source when `withSource`) among
// `buckets` (a power of two) under HASH_CONTROL.HASH_SELECT.
uint32_t l3xBucketOf(uint32_t ip, uint32_t src, bool withSource, int hashSelect, uint32_t buckets);

}  // namespace l3hash
}  // namespace chip
