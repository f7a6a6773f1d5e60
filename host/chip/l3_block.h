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
// - The bank commands over the L3 entry table's views (lookup L3X2_LOOKUP_CMD_MSG, insert
//   L3_INSERT_CMD and delete L3_DELETE_CMD to the IPIPE block, the bank in the COS field, the
//   entry in words 1 to W): the view is the entry's V6 and IPMC; the key its view's key fields
//   (with VRF_ID, or VRF_ID_0 for IPv6) hashed under the bank's selection (bank 0
//   HASH_CONTROL.L3_HASH_SELECT, a higher bank L3_AUX_HASH_CONTROL.HASH_SELECT while its ENABLE
//   is set) into a bucket of 8 slots of L3_ENTRY_ONLY; an entry of width w sits at a slot offset
//   that is a multiple of w. The reply (L3X2_LOOKUP_ACK_MSG, L3_INSERT_DONE, L3_DELETE_DONE) has
//   bit 0 of its header set when the command failed (not found, bucket full) and its payload
//   holds the entry's bits followed by its index in the view.
// Fault words: "l3-bucket-full [N]": the next N inserts (L3X or bank) are refused as with a full
// bucket; "l3-parity BITMAP [N]": the next N bank commands fail with that bucket bitmap (1 to 7)
// after the index; "l3-bad-reply [N]": the next N L3X lookups and bank commands answer with an
// opcode that is not their acknowledgement and leave the table alone.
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
    void failParity(int count, uint32_t bitmap);
    void badReply(int count);

    void powerOn() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    bool serveL3x(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok);
    bool serveHashUnit(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok);
    bool serveBank(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok);
    bool takeBucketFull();
    uint32_t takeParity();
    bool takeBadReply();

    std::mutex m_;
    int bucketFull_ = 0;
    int parity_ = 0;
    uint32_t parityBitmap_ = 0;
    int badReply_ = 0;
    // With the bus held.
    uint32_t hashOutput_ = 0;
    uint32_t auxHashControl_ = 0;
};

namespace l3hash {

// The hash CRCs over the first `bits` bits of a key (bit b is bit b % 8 of byte b / 8), bit by
// bit in key order.
uint32_t keyCrc32(const uint8_t *key, int bits);
uint16_t keyCrc16(const uint8_t *key, int bits);
// The bucket of an L3X key (the destination address, and the source when `withSource`) among
// `buckets` (a power of two) under HASH_CONTROL.HASH_SELECT.
uint32_t l3xBucketOf(uint32_t ip, uint32_t src, bool withSource, int hashSelect, uint32_t buckets);
// The bucket of an L3 entry table key of `bits` bits (whole bytes; `pad` zero bits below the key
// itself) among `buckets` under a selection of HASH_CONTROL.L3_HASH_SELECT.
uint32_t entryBucketOf(const uint8_t *key, int bits, int pad, int hashSelect, uint32_t buckets);

}  // namespace l3hash
}  // namespace chip
