// Height-balanced search trees of fixed-size data with a fixed capacity. Every node is allocated
// when the tree is created and recycled through a free list, so no operation after creation
// allocates. The caller gives the ordering at every call and serialises access to a tree.
#pragma once

#include <cstdint>

// Negative when a orders before b, 0 when equal, positive after. a is the caller's datum or key,
// b a datum in the tree.
using shr_avl_compare_fn = int (*)(void *user_data, const void *a, const void *b);
using shr_avl_traverse_fn = int (*)(void *user_data, void *datum, void *extra);

// A node; its datum (datum_size bytes) follows it directly. Nodes are word aligned, so a link
// has low bits to spare: the left link carries the node's balance + 1 in its two low bits
// (balance -1: left subtree one level higher, 0 equal, +1 right higher), which keeps the header
// at two words.
struct shr_avl_node_t {
    uintptr_t left;   // the left child and the balance; on the free list the next free node
    uintptr_t right;  // the right child (low bits 0)
};

struct shr_avl_tree {
    void *user_data;  // handed to every compare and traversal call
    int datum_size;
    int capacity;
    int node_size;   // node header and datum, rounded to keep every node aligned
    int tail;        // a node's last byte when nodes can straddle two cache lines, else 0
    char *pool;      // the block allocated for the nodes
    char *nodes;     // capacity * node_size bytes in pool, from the start of a cache line
    uintptr_t root;  // a link like a right link (low bits 0)
    shr_avl_node_t *free_list;
    int count;
};

using shr_avl_handle = shr_avl_tree *;

inline void *shr_avl_node_datum(shr_avl_node_t *node) {
    return node + 1;
}

// A node's children and balance, and the root; null for an empty link.
constexpr uintptr_t SHR_AVL_BALANCE_BITS = 3;
inline shr_avl_node_t *shr_avl_link_node(uintptr_t link) {
    return reinterpret_cast<shr_avl_node_t *>(link & ~SHR_AVL_BALANCE_BITS);
}
inline shr_avl_node_t *shr_avl_node_left(const shr_avl_node_t *node) {
    return shr_avl_link_node(node->left);
}
inline shr_avl_node_t *shr_avl_node_right(const shr_avl_node_t *node) {
    return shr_avl_link_node(node->right);
}
inline int shr_avl_node_balance(const shr_avl_node_t *node) {
    return static_cast<int>(node->left & SHR_AVL_BALANCE_BITS) - 1;
}
inline shr_avl_node_t *shr_avl_root(const shr_avl_tree *avl) {
    return shr_avl_link_node(avl->root);
}

// 0 with *out set, or -1 when the arguments are bad or memory is short (nothing stays allocated).
int shr_avl_create(shr_avl_tree **out, void *user_data, int datum_size, int capacity);
int shr_avl_destroy(shr_avl_tree *avl);  // null is accepted; 0

// Inserts a copy of datum, or overwrites the datum that compares equal. -1 when a new node is
// needed and none is free (the tree is unchanged), else 0.
int shr_avl_insert(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *datum);

// Removes the datum equal to key: 1 when removed, 0 when none is equal.
int shr_avl_delete(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *key);
int shr_avl_delete_all(shr_avl_tree *avl);  // 0

// Copies the stored datum equal to *datum over it: 1 when found, 0 when not.
int shr_avl_lookup(shr_avl_tree *avl, shr_avl_compare_fn cmp, void *datum);

// Copy the first or last datum in order: 0, or -1 for an empty tree.
int shr_avl_lookup_min(shr_avl_tree *avl, void *datum);
int shr_avl_lookup_max(shr_avl_tree *avl, void *datum);

int shr_avl_count(shr_avl_tree *avl);  // 0 for null

// Calls fn on every datum in ascending order; the first negative result stops the walk and is
// returned, else 0. fn may change the non-key fields of the datum in place.
int shr_avl_traverse(shr_avl_tree *avl, shr_avl_traverse_fn fn, void *extra);
