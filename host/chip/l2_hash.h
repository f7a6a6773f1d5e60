// The L2 block's hash commands: lookup, insert and delete of an L2X entry by its key. The block
// hashes the key itself (its own bit-serial CRCs, with the selection in HASH_CONTROL) and scans
// the bucket's eight entries, so the driver's hashing is checked against an independent one.
#pragma once

#include <cstdint>

namespace chip {

class SbusBlocks;

namespace l2hash {

// Request and acknowledgement opcodes.
constexpr uint32_t kInsertCmd = 15;
constexpr uint32_t kInsertAck = 16;
constexpr uint32_t kDeleteCmd = 17;
constexpr uint32_t kDeleteAck = 18;
constexpr uint32_t kLookupCmd = 32;
constexpr uint32_t kLookupAck = 33;

constexpr int kSlots = 8;  // entries per bucket

// Serves the message when it is an L2 command: true then, with *ok false when the block refuses
// it (not the L2 block, wrong length); false for any other message. The request is a header and
// the three entry words; the reply a header (bit 0 set when the operation failed) and four data
// words: the entry in bits 0-92, its index in 93-105, bucket full (insert) or not found (delete
// and lookup) in 106, modification FIFO full in 107, the bucket's parity-error bitmap in 108-115.
bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok);

// The block's bucket of a key (the 48-bit MAC address, first octet most significant, and the
// VLAN id) under a hash selection of HASH_CONTROL.L2_AND_VLAN_MAC_HASH_SELECT.
uint32_t bucketOf(uint64_t mac, uint32_t vlan, int hashSelect);
// The hash CRCs over the 64-bit L2 key, bit by bit in key order (bit 0 first).
uint32_t keyCrc32(uint64_t key);
uint16_t keyCrc16(uint64_t key);

// Fault switches: the next `count` L2 commands fail with the modification FIFO full (insert and
// delete), fail with a parity error on the bucket's slots in `bitmap`, or answer with an opcode
// that is not their acknowledgement (and leave the table alone).
void failModfifo(int count);
void failParity(int count, uint8_t bitmap);
void badReply(int count);
void clearFaults();

}  // namespace l2hash
}  // namespace chip
