// AVL trees: a randomized run against std::map with the tree's shape checked at every step, and
// the documented edge cases.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sal/core/alloc.h"
#include "sal/shared/avl.h"

namespace {

// Drives the AVL tree through its calls with small key/value records; in the random run a std::map
// receives the same changes and must keep giving the same answers. To judge a tree, check_tree
// recounts it from the nodes up: check_subtree walks the links, free_count walks the spare nodes,
// and a traversal must list the map's pairs. The fixture owns one tree, which make creates before
// insert or remove can be used and TearDown destroys. The tests outside the fixture create and
// destroy their own trees, because they vary the datum size or expect creation to fail.
struct Entry {
    uint32_t key;
    uint32_t value;
};

// Only the key takes part, so a lookup or delete may pass any value. The keys are compared rather
// than subtracted because an unsigned difference loses its sign: 0 - 0xFFFFFFFF wraps to 1. A
// non-null user_data is taken as an int that counts the calls.
int entry_cmp(void *user_data, const void *a, const void *b) {
    if (user_data != nullptr) ++*static_cast<int *>(user_data);
    uint32_t ka = static_cast<const Entry *>(a)->key;
    uint32_t kb = static_cast<const Entry *>(b)->key;
    return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

const Entry &datum(shr_avl_node_t *n) {
    return *static_cast<const Entry *>(shr_avl_node_datum(n));
}

// Checks order, balance factors and heights below n; returns the height (0 for an empty link).
int check_subtree(shr_avl_node_t *n, const Entry *lo, const Entry *hi, int *nodes, bool *ok) {
    if (n == nullptr) return 0;
    ++*nodes;
    const Entry &d = datum(n);
    // lo and hi are the data of the nearest ancestors that bound this subtree; null means no bound
    // on that side. Equality fails too, so a duplicate key is caught.
    if ((lo != nullptr && d.key <= lo->key) || (hi != nullptr && d.key >= hi->key)) {
        ADD_FAILURE() << "key " << d.key << " out of order";
        *ok = false;
    }
    int hl = check_subtree(shr_avl_node_left(n), lo, &d, nodes, ok);
    int hr = check_subtree(shr_avl_node_right(n), &d, hi, nodes, ok);
    // The stored factor is right height minus left height: a node whose only child is a right leaf
    // must say 1.
    const int balance = shr_avl_node_balance(n);
    if (balance != hr - hl || balance < -1 || balance > 1) {
        ADD_FAILURE() << "key " << d.key << " balance " << balance << " but heights " << hl << "/"
                      << hr;
        *ok = false;
    }
    return 1 + (hl > hr ? hl : hr);
}

int free_count(shr_avl_tree *t) {
    int n = 0;
    // Spare nodes are chained through their left link, so the tree's own accessor steps along the
    // list.
    for (shr_avl_node_t *f = t->free_list; f != nullptr; f = shr_avl_node_left(f)) n++;
    return n;
}

// The whole tree: shape, height bound, count, free list and contents against the model.
void check_tree(shr_avl_tree *t, const std::map<uint32_t, uint32_t> &model) {
    bool ok = true;
    int nodes = 0;
    int height = check_subtree(shr_avl_root(t), nullptr, nullptr, &nodes, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(nodes, static_cast<int>(model.size()));
    ASSERT_EQ(shr_avl_count(t), static_cast<int>(model.size()));
    // A node is either in the tree or on the free list. One lost by a delete makes the sum too
    // small, and one linked in both places makes it too large.
    ASSERT_EQ(free_count(t) + nodes, t->capacity);
    // The known worst-case height of an AVL tree, with 1e-9 for rounding. For 300 nodes the bound
    // is about 11.54, so 11 levels pass and 12 fail.
    ASSERT_LE(height, 1.4405 * std::log2(nodes + 2.0) - 0.3277 + 1e-9) << "nodes " << nodes;

    std::vector<Entry> walked;
    shr_avl_traverse(
        t,
        [](void *, void *d, void *extra) {
            static_cast<std::vector<Entry> *>(extra)->push_back(*static_cast<Entry *>(d));
            return 0;
        },
        &walked);
    ASSERT_EQ(walked.size(), model.size());
    size_t i = 0;
    for (const auto &[k, v] : model) {
        ASSERT_EQ(walked[i].key, k);
        ASSERT_EQ(walked[i].value, v);
        i++;
    }
}

class AvlTest : public testing::Test {
  protected:
    void TearDown() override {
        shr_avl_destroy(tree_);
        sal_assert_set(nullptr);
    }
    void make(int capacity, void *user_data = nullptr) {
        ASSERT_EQ(shr_avl_create(&tree_, user_data, sizeof(Entry), capacity), 0);
    }
    // Returns 0 when the entry was stored or replaced one with the same key, and -1 when the key
    // is new and no node is left.
    int insert(uint32_t key, uint32_t value) {
        Entry e = {key, value};
        return shr_avl_insert(tree_, entry_cmp, &e);
    }
    int remove(uint32_t key) {
        Entry e = {key, 0};
        return shr_avl_delete(tree_, entry_cmp, &e);
    }
    shr_avl_tree *tree_ = nullptr;
};

TEST_F(AvlTest, RandomOperationsAgreeWithStdMap) {
    const int capacity = 300;
    make(capacity);
    std::map<uint32_t, uint32_t> model;
    std::mt19937 rng(12345);
    for (int step = 0; step < 20000; step++) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        // Phases that fill the tree up, drain it and hover, over a key range larger than the
        // capacity so that a full tree is met often.
        int phase = (step / 2000) % 3;
        uint32_t key = rng() % 500;
        uint32_t op = rng() % 100;
        // Of the 100 values of op, those below insert_share insert, those from there to 84 delete
        // and the last 15 look up. Phase 0 thus has 70 inserts to 15 deletes, phase 1 has 25 to
        // 60, and phase 2 has 45 to 40.
        int insert_share = phase == 0 ? 70 : (phase == 1 ? 25 : 45);
        if (op < static_cast<uint32_t>(insert_share)) {
            uint32_t value = rng();
            bool present = model.count(key) != 0;
            bool full = static_cast<int>(model.size()) == capacity;
            int rv = insert(key, value);
            if (present || !full) {
                ASSERT_EQ(rv, 0);
                model[key] = value;
            } else {
                ASSERT_EQ(rv, -1);
            }
        } else if (op < 85) {
            ASSERT_EQ(remove(key), static_cast<int>(model.erase(key)));
        } else {
            Entry e = {key, 0xFFFFFFFF};
            int found = shr_avl_lookup(tree_, entry_cmp, &e);
            auto it = model.find(key);
            ASSERT_EQ(found, it != model.end() ? 1 : 0);
            if (found) {
                EXPECT_EQ(e.value, it->second);
            }
            Entry lo{}, hi{};
            ASSERT_EQ(shr_avl_lookup_min(tree_, &lo), model.empty() ? -1 : 0);
            ASSERT_EQ(shr_avl_lookup_max(tree_, &hi), model.empty() ? -1 : 0);
            if (!model.empty()) {
                EXPECT_EQ(lo.key, model.begin()->first);
                EXPECT_EQ(hi.key, model.rbegin()->first);
            }
        }
        check_tree(tree_, model);
        // An ASSERT inside check_tree leaves only that function, so the loop has to be ended here.
        if (HasFatalFailure()) return;
    }
}

TEST_F(AvlTest, AscendingInsertsGiveAPerfectTree) {
    make(7);
    std::map<uint32_t, uint32_t> model;
    // Each key lands at the far right, so left rotations alone restore the balance: 3 lifts 2 to
    // the root, 5 lifts 4 above 3, 6 lifts 4 to the root, and 7 lifts 6 above 5.
    for (uint32_t k = 1; k <= 7; k++) {
        ASSERT_EQ(insert(k, k * 10), 0);
        model[k] = k * 10;
        check_tree(tree_, model);
    }
    bool ok = true;
    int nodes = 0;
    EXPECT_EQ(check_subtree(shr_avl_root(tree_), nullptr, nullptr, &nodes, &ok), 3);
    EXPECT_EQ(datum(shr_avl_root(tree_)).key, 4u);
    EXPECT_EQ(datum(shr_avl_node_left(shr_avl_root(tree_))).key, 2u);
    EXPECT_EQ(datum(shr_avl_node_right(shr_avl_root(tree_))).key, 6u);
}

// A full tree still takes replacements; a new datum is refused and the tree is unchanged.
TEST_F(AvlTest, FullTreeReplacesButRefusesNewData) {
    make(5);
    std::map<uint32_t, uint32_t> model;
    for (uint32_t k : {50u, 20u, 70u, 10u, 30u}) {
        ASSERT_EQ(insert(k, 1), 0);
        model[k] = 1;
    }
    EXPECT_EQ(tree_->free_list, nullptr);
    EXPECT_EQ(insert(30, 99), 0);
    model[30] = 99;
    check_tree(tree_, model);
    // The refused keys belong at different leaves, 40 under 30 and 5 under 10; neither attempt may
    // leave a changed link or balance behind.
    EXPECT_EQ(insert(40, 5), -1);
    EXPECT_EQ(insert(5, 5), -1);
    check_tree(tree_, model);
    // Freeing one node makes room for exactly one.
    EXPECT_EQ(remove(50), 1);
    model.erase(50);
    EXPECT_EQ(insert(40, 5), 0);
    model[40] = 5;
    EXPECT_EQ(insert(45, 5), -1);
    check_tree(tree_, model);
}

TEST_F(AvlTest, EmptyTreeAnswers) {
    make(4);
    Entry e = {1, 2};
    EXPECT_EQ(remove(1), 0);
    EXPECT_EQ(shr_avl_lookup(tree_, entry_cmp, &e), 0);
    EXPECT_EQ(e.value, 2u);
    // For the minimum and maximum an empty tree is an error, -1, while lookup and delete report a
    // plain miss, 0.
    EXPECT_EQ(shr_avl_lookup_min(tree_, &e), -1);
    EXPECT_EQ(shr_avl_lookup_max(tree_, &e), -1);
    EXPECT_EQ(shr_avl_count(tree_), 0);
    EXPECT_EQ(shr_avl_count(nullptr), 0);
    EXPECT_EQ(shr_avl_destroy(nullptr), 0);
}

TEST_F(AvlTest, CreateUsesTheLastNodeFirst) {
    make(3);
    EXPECT_EQ(shr_avl_count(tree_), 0);
    EXPECT_EQ(free_count(tree_), 3);
    // The free list starts at index 2 of the three slots, which lie node_size bytes apart.
    EXPECT_EQ(reinterpret_cast<char *>(tree_->free_list),
              tree_->nodes + 2 * static_cast<size_t>(tree_->node_size));
    ASSERT_EQ(insert(1, 1), 0);
    EXPECT_EQ(reinterpret_cast<char *>(shr_avl_root(tree_)),
              tree_->nodes + 2 * static_cast<size_t>(tree_->node_size));
}

TEST_F(AvlTest, DeleteAllFreesEveryNode) {
    make(64);
    std::map<uint32_t, uint32_t> model;
    // 3 and 64 share no factor, so each key from 0 to 63 comes up once in mixed order and the tree
    // is exactly full.
    for (uint32_t k = 0; k < 64; k++) ASSERT_EQ(insert(k * 3 % 64, k), 0);
    EXPECT_EQ(insert(1000, 0), -1);
    EXPECT_EQ(shr_avl_delete_all(tree_), 0);
    EXPECT_EQ(shr_avl_root(tree_), nullptr);
    // model is still empty here, so this demands all 64 nodes back on the free list.
    check_tree(tree_, model);
    for (uint32_t k = 0; k < 64; k++) {
        ASSERT_EQ(insert(k + 100, k), 0);
        model[k + 100] = k;
    }
    check_tree(tree_, model);
}

TEST_F(AvlTest, LookupCompletesAKey) {
    make(8);
    ASSERT_EQ(insert(7, 700), 0);
    ASSERT_EQ(insert(3, 300), 0);
    Entry e = {3, 0};
    EXPECT_EQ(shr_avl_lookup(tree_, entry_cmp, &e), 1);
    EXPECT_EQ(e.value, 300u);
}

TEST_F(AvlTest, TraversalStopsAtTheFirstNegativeResult) {
    make(10);
    for (uint32_t k = 1; k <= 10; k++) ASSERT_EQ(insert(k, 0), 0);
    struct Walk {
        int calls = 0;
        std::vector<uint32_t> keys;
    } walk;
    int rv = shr_avl_traverse(
        tree_,
        [](void *, void *d, void *extra) {
            auto *w = static_cast<Walk *>(extra);
            w->keys.push_back(static_cast<Entry *>(d)->key);
            // The walk is in key order, so the third call sees key 3, and its -5 must come back
            // from the traversal with no fourth call.
            return ++w->calls == 3 ? -5 : 0;
        },
        &walk);
    EXPECT_EQ(rv, -5);
    EXPECT_EQ(walk.calls, 3);
    EXPECT_EQ(walk.keys, (std::vector<uint32_t>{1, 2, 3}));

    // The callback may change non-key fields in place.
    shr_avl_traverse(
        tree_,
        [](void *, void *d, void *) {
            auto *e = static_cast<Entry *>(d);
            e->value = e->key * 2;
            return 0;
        },
        nullptr);
    Entry e = {9, 0};
    ASSERT_EQ(shr_avl_lookup(tree_, entry_cmp, &e), 1);
    EXPECT_EQ(e.value, 18u);
}

TEST_F(AvlTest, UserDataReachesTheCompareFunction) {
    int calls = 0;
    make(4, &calls);
    ASSERT_EQ(insert(1, 0), 0);
    ASSERT_EQ(insert(2, 0), 0);
    EXPECT_GT(calls, 0);
}

// Data whose size is not a multiple of the links' alignment still keep every node aligned (the
// sanitizer and the target CPU trap misaligned links).
TEST(Avl, OddDatumSizes) {
    for (int size : {1, 3, 6, 13}) {
        shr_avl_tree *t = nullptr;
        ASSERT_EQ(shr_avl_create(&t, nullptr, size, 50), 0);
        auto cmp = [](void *, const void *a, const void *b) {
            return static_cast<int>(*static_cast<const uint8_t *>(a)) -
                   static_cast<int>(*static_cast<const uint8_t *>(b));
        };
        uint8_t d[16] = {};
        for (int k = 0; k < 50; k++) {
            d[0] = static_cast<uint8_t>(k * 7 % 50);
            // The last byte carries the key plus 1 as payload; with size 1 it is the key byte
            // itself and must stay unchanged.
            d[size - 1] = static_cast<uint8_t>(d[0] + (size > 1 ? 1 : 0));
            ASSERT_EQ(shr_avl_insert(t, cmp, d), 0);
        }
        for (int k = 0; k < 50; k += 2) {
            d[0] = static_cast<uint8_t>(k);
            ASSERT_EQ(shr_avl_delete(t, cmp, d), 1);
        }
        EXPECT_EQ(shr_avl_count(t), 25);
        // 49 is odd and so survived the deletes. The last insert, key 43, left 44 in the final
        // byte, so 50 can only come from the stored datum.
        d[0] = 49;
        ASSERT_EQ(shr_avl_lookup(t, cmp, d), 1);
        if (size > 1) {
            EXPECT_EQ(d[size - 1], 50);
        }
        shr_avl_destroy(t);
    }
}

TEST(Avl, CreateRefusesBadSizes) {
    // A marker address that is never followed: a refused create must leave the output pointer as
    // it was.
    shr_avl_tree *t = reinterpret_cast<shr_avl_tree *>(0x1);
    EXPECT_EQ(shr_avl_create(&t, nullptr, -1, 10), -1);
    EXPECT_EQ(shr_avl_create(&t, nullptr, 8, -1), -1);
    EXPECT_EQ(shr_avl_create(&t, nullptr, 0x7FFFFFF0, 0x7FFFFFF0), -1);
    EXPECT_EQ(shr_avl_create(nullptr, nullptr, 8, 10), -1);
    EXPECT_EQ(t, reinterpret_cast<shr_avl_tree *>(0x1));
    // A tree without room is valid and refuses every insert.
    ASSERT_EQ(shr_avl_create(&t, nullptr, 8, 0), 0);
    Entry e = {1, 1};
    EXPECT_EQ(shr_avl_insert(t, entry_cmp, &e), -1);
    EXPECT_EQ(shr_avl_count(t), 0);
    shr_avl_destroy(t);
}

}  // namespace
