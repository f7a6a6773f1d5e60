// The chip's counter registers as the host sees them: the counters each port has (the 34
// pipeline counters of every port, the 60 MAC counters of the ports of the gport blocks, in
// counter-map order, each with its S-bus address and width), reads and writes of one (kept mod
// 2^width), the clear of a gport block's MAC counters by a GPORT_CONFIG write with CLR_CNT 1 (an
// agent of the S-bus), and the control command "counter PORT [NAME [VALUE]]".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/board/board.h"
#include "host/chip/sbus.h"

namespace chip {

class SchanEngine;

class Counters : public SbusAgent {
  public:
    struct Row {
        const char *name;
        uint32_t addr;
        int width;
    };

    explicit Counters(SchanEngine &sbus);

    // The port's counters; empty for a port outside 0..53.
    const std::vector<Row> &rows(int port) const;
    std::optional<uint32_t> value(int port, const std::string &name);
    bool set(int port, const std::string &name, uint32_t value);

    // The control command's row.
    board::ControlCommand command();

    // A GPORT_CONFIG write with CLR_CNT 1 zeroes the block's MAC counters, then the storage
    // takes the write.
    uint64_t opcodes() const override;
    bool serve(SbusBlocks &blocks, uint32_t *msg, int words, bool *ok) override;

  private:
    const Row *find(int port, const std::string &name) const;
    std::string answer(const std::vector<std::string> &words);

    SchanEngine &sbus_;
    std::vector<std::vector<Row>> rows_;  // by port
    // Per gport block: the address of its GPORT_CONFIG and its ports.
    struct Block {
        uint32_t config;
        std::vector<int> ports;
    };
    std::vector<Block> blocks_;
};

}  // namespace chip
