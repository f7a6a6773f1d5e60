// The board's traffic chains hold their elements (type.number/link) in order.
#include <gtest/gtest.h>

#include <string>

#include "diag/board/platform.h"
#include "diag/ports/chain.h"

namespace {

// "1.1/2 1.2/2 ..." of a chain.
std::string text(const diagChain &c) {
    // The blank goes in only once out holds text, so an empty chain gives an empty string and the
    // expected strings below need no blank at either end.
    std::string out;
    for (int i = 0; i < c.count; ++i) {
        const diagChainElem &e = c.elements[i];
        out += (out.empty() ? "" : " ") + std::to_string(e.type) + "." + std::to_string(e.number) +
               "/" + std::to_string(e.link);
    }
    return out;
}

// Ports first..last of a type with one link kind.
std::string run(int type, int first, int last, int link) {
    // Both ends count: run(3, 1, 2, 2) gives "3.1/2 3.2/2".
    std::string out;
    for (int n = first; n <= last; ++n)
        out += (out.empty() ? "" : " ") + std::to_string(type) + "." + std::to_string(n) + "/" +
               std::to_string(link);
    return out;
}

TEST(BoardChains, ElementsInOrder) {
    // Port n with link 5 is followed by port n + 7 with link 6.
    const std::string P =
        "5.1/5 5.8/6 5.2/5 5.9/6 5.3/5 5.10/6 5.4/5 5.11/6 5.5/5 5.12/6 5.6/5 5.13/6 5.7/5 5.14/6";
    // P's ports from last to first. The links still alternate 5 then 6, so each port has the other
    // link than in P.
    const std::string back =
        "5.14/5 5.7/6 5.13/5 5.6/6 5.12/5 5.5/6 5.11/5 5.4/6 5.10/5 5.3/6 5.9/5 5.2/6 5.8/5 5.1/6";
    // P.substr(12) drops the 12 characters "5.1/5 5.8/6 ", because psnakeChain has these two ports
    // at its ends with link 4: 1 + 12 + 14 + 1 = 28 elements.
    const struct {
        const diagChain &chain;
        int count;
        std::string elems;
    } cases[] = {
        {testChain, 30, run(1, 1, 14, 2) + " " + run(3, 1, 2, 2) + " " + run(5, 1, 14, 2)},
        {snakeChain, 30, run(1, 1, 14, 1) + " " + run(3, 1, 2, 1) + " " + run(5, 1, 14, 1)},
        {srdsChain, 14, run(1, 1, 14, 1)},
        {mgmtChain, 2, "3.1/1 3.2/1"},
        {extnChain, 14, run(5, 1, 14, 1)},
        {pextnChain, 14, P},
        {psnakeChain, 28, "5.1/4 " + P.substr(12) + " " + run(1, 1, 14, 4) + " 5.8/4"},
        {emiChain, 42, P + " " + run(1, 1, 14, 2) + " " + back},
        {memiChain, 44,
         P + " " + run(1, 1, 7, 2) + " 3.1/2 3.2/2 " + run(1, 8, 14, 2) + " " + back},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(c.chain.count, c.count) << c.elems;
        EXPECT_EQ(text(c.chain), c.elems);
        EXPECT_EQ(c.chain.lb, 0);
    }
}

}  // namespace
