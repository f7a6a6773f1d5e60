// Traffic chains of the port diagnostics: a chain is a list of board ports, each with the kind of
// link its traffic takes, and the runners the board's traffic and datapath tests call.
#pragma once

#include <cstdint>

#include "diag/core/diag.h"
#include "diag/ports/portMap.h"  // is_port_valid and the port types of the chains

// Link kinds of a chain element.
constexpr uint8_t LINK_TEST_LB = 1, LINK_MAC_LB = 2, LINK_PHY_LB = 3, LINK_EXT_LB = 4,
                  LINK_PAIR = 5, LINK_FILTER = 6;
// Port types.
constexpr uint8_t PORT_SERDES = 1, PORT_MGMT = 3, PORT_EXTERNAL = 5;

struct diagChainElem {
    uint8_t type;    // port type
    uint8_t number;  // number within the type
    uint8_t link;    // link kind
};
struct diagChain {
    const char *name;
    const diagChainElem *elems;
    int count;
};

// The loopback of an argument word: m MAC (1), p PHY (2), e or x external (3); anything else MAC.
int getLBfromArg(const char *arg);
// Runs a chain once with the traffic mode forced to single; a step code.
int diagChainOnce(const diagChain *chain);
// Sets up the chain's datapath with the loopback (1 MAC, 2 PHY, 3 external, 0 none), runs the
// traffic and resets the datapath; a step code.
int diagChainTest(const diagChain *chain, int loopback);
// Builds the chain's links for external cabling (mode 0); a step code.
int diagChainExternal(const diagChain *chain, int mode);
// Bidirectional filters between two ports (type and number each); a step code.
int diagPathBidir(int type1, int n1, int type2, int n2);
