// The chip's security module (block bsafe0) as far as its driver sees it: the command registers
// and a stand-in for the module behind them. It follows the register protocol and the request and
// response layouts of the driver (shell/bsafe/bsafe.h); its answers are chosen and deterministic.
// - BSAFE_GLB_CMD_CTRL: a write with SOFT_RST clears the module (requests, responses, key slots,
//   the random generator) and sets INIT_DONE of BSAFE_GLB_DEV_STATUS 5 microseconds of target time
//   later. Setting CMD_ISYNC starts a request (an unread response is dropped); every word written
//   to BSAFE_GLB_CMD_DATA_IN then adds to it, and once it holds the length of its bytes 2-3 the
//   module queues the response. A word written with CMD_ISYNC clear ends the request: short of its
//   length, it is answered with CMD_LENGTH_ERR (0x8003) and no body; a length below 4 or above
//   4096 gets CMD_LENGTH_ERR or CMD_MAX_LENGTH_ERR (0x8002). CMD_ORDY reads 1 while a response word
//   waits in BSAFE_GLB_CMD_DATA_OUT; each read of DATA_OUT takes one.
// - Responses: code, length and return code 0, with the sizes the driver expects (codes 16, 18 and
//   19: the fixed part and as many bytes as the request's data). Bodies: code 19 echoes its data,
//   17 is the SHA-1 of its data (from request byte 28), 15 is 20 bytes of a generator seeded at
//   reset, 5 and 6 the status of a key slot (count 1 for a slot that was loaded), 7 (which unloads
//   a slot), 8 (loads an AKEY slot) and 11 (loads the KEK or AKEY slot it names) a count of 1; the
//   other bytes are fixed (response byte i holds (code * 16 + i) mod 256). An unknown code gets
//   CMD_UNKNOWN_ERR (0x8004).
// - Faults ("chip-fault"): bsafe-rc CODE RC (the next response to CODE carries return code RC),
//   bsafe-short CODE N (it is N bytes shorter, at most its body), bsafe-long CODE N (it carries N
//   more bytes of the fixed pattern, up to the 16-bit length), bsafe-stuck on|off (INIT_DONE and
//   CMD_ORDY never set).
// - The log: the last 512 register accesses of the module (reads repeated with the same value
//   counted in one line) and a line per request and response; "bsafe log [clear]" on the control
//   channel.
// It watches the block's registers as an agent of the S-bus, under the bus's lock, and lets the
// storage answer with the values it sets.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/chip/device.h"
#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;

class BsafeDevice : public ChipDevice, public SbusAgent {
  public:
    explicit BsafeDevice(SchanEngine &sbus);
    const char *name() const override { return "security module"; }

    struct LogEntry {
        bool write;
        std::string what;  // register name, or "request" / "response"
        uint32_t value;
        int count;  // reads of the same value in a row
        std::string text() const;
    };
    std::vector<LogEntry> log();
    void clearLog();
    std::string logText();
    // The last request and response the module saw, whole.
    std::vector<uint8_t> lastRequest();
    std::vector<uint8_t> lastResponse();
    // Faults.
    void setReturnCode(uint16_t code, uint32_t rc);
    void setShort(uint16_t code, uint32_t bytes);
    void setLong(uint16_t code, uint32_t bytes);
    void setStuck(bool stuck);

    board::ControlCommand command();

    uint64_t opcodes() const override;
    uint32_t addressBlocks() const override;
    bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) override;
    void powerOn() override;
    std::vector<FaultWord> faultWords() override;
    void clearFaults() override;

  private:
    void softReset();
    void addLog(bool write, const char *what, uint32_t value);
    void dataIn(uint32_t word, bool sync);
    void respond();
    std::vector<uint8_t> body(uint16_t code, const std::vector<uint8_t> &req, uint32_t *rc);

    SchanEngine &sbus_;
    const uint32_t status_, ctrl_, dataIn_, dataOut_;
    // State, under the bus's lock.
    bool isync_ = false;
    bool collecting_ = false;
    uint64_t initAt_ = 0;  // target time INIT_DONE sets; 0 none pending
    bool initDone_ = false;
    std::vector<uint8_t> request_;
    std::deque<uint32_t> out_;
    std::vector<uint8_t> lastRequest_, lastResponse_;
    bool kek_[2] = {};
    bool akey_[26] = {};
    uint32_t random_ = 0;
    std::map<uint16_t, uint32_t> rcFault_, shortFault_, longFault_;
    bool stuck_ = false;
    std::deque<LogEntry> log_;
};

}  // namespace chip
