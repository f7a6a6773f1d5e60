// AVL trees over a fixed pool of nodes.
#include "sal/shared/avl.h"

#include <cstdint>
#include <cstring>

#include "sal/core/alloc.h"

namespace {

using node_t = shr_avl_node_t;
using link_t = uintptr_t;

constexpr uintptr_t kBalanceBits = SHR_AVL_BALANCE_BITS;

node_t *avl_at(link_t link) {
    return shr_avl_link_node(link);
}

node_t *avl_left(const node_t *n) {
    return shr_avl_node_left(n);
}

node_t *avl_right(const node_t *n) {
    return shr_avl_node_right(n);
}

// Points a link at n, keeping the balance a left link carries.
void avl_link(link_t *link, node_t *n) {
    *link = reinterpret_cast<uintptr_t>(n) | (*link & kBalanceBits);
}

int avl_balance(const node_t *n) {
    return shr_avl_node_balance(n);
}

void avl_set_balance(node_t *n, int balance) {
    n->left = (n->left & ~kBalanceBits) | static_cast<uintptr_t>(balance + 1);
}

node_t *avl_node_at(shr_avl_tree *avl, int i) {
    return reinterpret_cast<node_t *>(avl->nodes + static_cast<size_t>(i) * avl->node_size);
}

void *avl_datum(node_t *n) {
    return shr_avl_node_datum(n);
}

node_t *avl_node_get(shr_avl_tree *avl) {
    node_t *n = avl->free_list;
    if (n == nullptr) return nullptr;
    avl->free_list = avl_left(n);
    avl->count++;
    return n;
}

void avl_node_put(shr_avl_tree *avl, node_t *n) {
    SAL_ASSERT(avl->count > 0);
    if (avl->count > 0) avl->count--;
    n->left = reinterpret_cast<uintptr_t>(avl->free_list);
    n->right = 0;
    avl->free_list = n;
}

node_t *avl_rotate_left(node_t *n) {
    node_t *r = avl_right(n);
    avl_link(&n->right, avl_left(r));
    avl_link(&r->left, n);
    return r;
}

node_t *avl_rotate_right(node_t *n) {
    node_t *l = avl_left(n);
    avl_link(&n->left, avl_right(l));
    avl_link(&l->right, n);
    return l;
}

// Double rotation through the grandchild g: the outer nodes get 0 or the value opposite to g's
// old lean, g becomes the subtree root with balance 0.
void avl_double_balances(node_t *g, node_t *left, node_t *right) {
    const int b = avl_balance(g);
    avl_set_balance(left, b == +1 ? -1 : 0);
    avl_set_balance(right, b == -1 ? +1 : 0);
    avl_set_balance(g, 0);
}

// *link's left subtree grew too high (balance would be -2).
void avl_fix_left_heavy(link_t *link) {
    node_t *n = avl_at(*link);
    node_t *l = avl_left(n);
    if (avl_balance(l) == -1) {
        avl_link(link, avl_rotate_right(n));
        avl_set_balance(n, 0);
        avl_set_balance(l, 0);
    } else {
        node_t *g = avl_right(l);
        avl_link(&n->left, avl_rotate_left(l));
        avl_link(link, avl_rotate_right(n));
        avl_double_balances(g, l, n);
    }
}

void avl_fix_right_heavy(link_t *link) {
    node_t *n = avl_at(*link);
    node_t *r = avl_right(n);
    if (avl_balance(r) == +1) {
        avl_link(link, avl_rotate_left(n));
        avl_set_balance(n, 0);
        avl_set_balance(r, 0);
    } else {
        node_t *g = avl_left(r);
        avl_link(&n->right, avl_rotate_right(r));
        avl_link(link, avl_rotate_left(n));
        avl_double_balances(g, n, r);
    }
}

// The deepest path an operation walks: an AVL tree of 2^31 nodes is at most 45 levels high.
constexpr int kMaxDepth = 64;

// Nodes start on a cache line, so that a node of up to a line's size never straddles two.
constexpr uintptr_t kLine = 64;

// Starts fetching both children of n, so that the next level's node is on its way while n's
// datum is compared. Inlined before the compiler judges functions' effects: a function that only
// prefetches changes no memory, and as one of its own its calls were dropped as dead.
[[gnu::always_inline]] inline void avl_prefetch_children(const shr_avl_tree *avl, const node_t *n) {
    // Where nodes can straddle two cache lines, their last byte's line is fetched too. The
    // addresses are only hints: a null child's fetch is dropped.
    uintptr_t l = n->left & ~kBalanceBits, r = n->right;
    __builtin_prefetch(reinterpret_cast<const void *>(l));
    __builtin_prefetch(reinterpret_cast<const void *>(r));
    if (avl->tail != 0) {
        const uintptr_t last = static_cast<uintptr_t>(avl->tail);
        __builtin_prefetch(reinterpret_cast<const void *>(l + last));
        __builtin_prefetch(reinterpret_cast<const void *>(r + last));
    }
}

// Walks down once, noting each step's side and the deepest node that leans (top): the nodes
// below top were level and now lean towards the new node, and top either levels out, leans, or
// is rebalanced by a rotation, after which the subtree has its former height.
int avl_insert(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *datum) {
    node_t *path[kMaxDepth];
    signed char side[kMaxDepth];
    link_t *top_link = &avl->root;
    int top = 0, k = 0;
    link_t *link = &avl->root;
    for (node_t *n; (n = avl_at(*link)) != nullptr; k++) {
        avl_prefetch_children(avl, n);
        int c = cmp(avl->user_data, datum, avl_datum(n));
        if (c == 0) {
            std::memcpy(avl_datum(n), datum, avl->datum_size);
            return 0;
        }
        if (avl_balance(n) != 0) {
            top_link = link;
            top = k;
        }
        path[k] = n;
        side[k] = c < 0 ? -1 : +1;
        link = c < 0 ? &n->left : &n->right;
    }
    node_t *q = avl_node_get(avl);
    if (q == nullptr) return -1;
    q->left = 0;
    q->right = 0;
    avl_set_balance(q, 0);
    std::memcpy(avl_datum(q), datum, avl->datum_size);
    avl_link(link, q);
    if (k == 0) return 0;
    for (int i = top + 1; i < k; i++) avl_set_balance(path[i], side[i]);
    node_t *t = path[top];
    int d = side[top];
    if (avl_balance(t) == 0) {
        avl_set_balance(t, d);
    } else if (avl_balance(t) == -d) {
        avl_set_balance(t, 0);
    } else if (d < 0) {
        avl_fix_left_heavy(top_link);
    } else {
        avl_fix_right_heavy(top_link);
    }
    return 0;
}

// The left subtree of *link became lower; returns whether *link became lower.
bool avl_left_shrunk(link_t *link) {
    node_t *n = avl_at(*link);
    if (avl_balance(n) == -1) {
        avl_set_balance(n, 0);
        return true;
    }
    if (avl_balance(n) == 0) {
        avl_set_balance(n, +1);
        return false;
    }
    node_t *r = avl_right(n);
    if (avl_balance(r) == 0) {
        avl_link(link, avl_rotate_left(n));
        avl_set_balance(n, +1);
        avl_set_balance(r, -1);
        return false;
    }
    if (avl_balance(r) == +1) {
        avl_link(link, avl_rotate_left(n));
        avl_set_balance(n, 0);
        avl_set_balance(r, 0);
        return true;
    }
    node_t *g = avl_left(r);
    avl_link(&n->right, avl_rotate_right(r));
    avl_link(link, avl_rotate_left(n));
    avl_double_balances(g, n, r);
    return true;
}

bool avl_right_shrunk(link_t *link) {
    node_t *n = avl_at(*link);
    if (avl_balance(n) == +1) {
        avl_set_balance(n, 0);
        return true;
    }
    if (avl_balance(n) == 0) {
        avl_set_balance(n, -1);
        return false;
    }
    node_t *l = avl_left(n);
    if (avl_balance(l) == 0) {
        avl_link(link, avl_rotate_right(n));
        avl_set_balance(n, -1);
        avl_set_balance(l, +1);
        return false;
    }
    if (avl_balance(l) == -1) {
        avl_link(link, avl_rotate_right(n));
        avl_set_balance(n, 0);
        avl_set_balance(l, 0);
        return true;
    }
    node_t *g = avl_right(l);
    avl_link(&n->left, avl_rotate_left(l));
    avl_link(link, avl_rotate_right(n));
    avl_double_balances(g, l, n);
    return true;
}

// Walks down noting the link to each node passed and the side taken; a node with two children
// takes its in-order predecessor's datum and the predecessor's node goes instead. The subtree
// that lost a node then shrinks upwards until a level stops it.
int avl_delete(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *key) {
    link_t *links[kMaxDepth];
    signed char side[kMaxDepth];
    int k = 0;
    link_t *link = &avl->root;
    node_t *n;
    for (;;) {
        n = avl_at(*link);
        if (n == nullptr) return 0;
        avl_prefetch_children(avl, n);
        int c = cmp(avl->user_data, key, avl_datum(n));
        if (c == 0) break;
        links[k] = link;
        side[k++] = c < 0 ? -1 : +1;
        link = c < 0 ? &n->left : &n->right;
    }
    if (avl_left(n) != nullptr && avl_right(n) != nullptr) {
        links[k] = link;
        side[k++] = -1;
        link_t *max_link = &n->left;
        while (avl_right(avl_at(*max_link)) != nullptr) {
            links[k] = max_link;
            side[k++] = +1;
            max_link = &avl_at(*max_link)->right;
        }
        node_t *m = avl_at(*max_link);
        std::memcpy(avl_datum(n), avl_datum(m), avl->datum_size);
        avl_link(max_link, avl_left(m));
        avl_node_put(avl, m);
    } else {
        avl_link(link, avl_left(n) != nullptr ? avl_left(n) : avl_right(n));
        avl_node_put(avl, n);
    }
    while (k-- > 0) {
        bool shrunk = side[k] < 0 ? avl_left_shrunk(links[k]) : avl_right_shrunk(links[k]);
        if (!shrunk) break;
    }
    return 1;
}

void avl_free_subtree(shr_avl_tree *avl, node_t *n) {
    if (n == nullptr) return;
    avl_free_subtree(avl, avl_left(n));
    avl_free_subtree(avl, avl_right(n));
    avl_node_put(avl, n);
}

int avl_traverse(shr_avl_tree *avl, node_t *n, shr_avl_traverse_fn fn, void *extra) {
    while (n != nullptr) {
        int rv = avl_traverse(avl, avl_left(n), fn, extra);
        if (rv < 0) return rv;
        rv = fn(avl->user_data, avl_datum(n), extra);
        if (rv < 0) return rv;
        n = avl_right(n);
    }
    return 0;
}

}  // namespace

int shr_avl_create(shr_avl_tree **out, void *user_data, int datum_size, int capacity) {
    if (out == nullptr || datum_size < 0 || capacity < 0) return -1;
    // Nodes are rounded to the header's alignment so that every node's links stay aligned
    // whatever the datum size (and keep the low bits a left link lends to the balance).
    constexpr size_t kAlign = alignof(node_t);
    static_assert(kAlign > kBalanceBits, "a link needs two low bits for the balance");
    size_t entry =
        (sizeof(node_t) + static_cast<size_t>(datum_size) + kAlign - 1) / kAlign * kAlign;
    // The pool is over-allocated so that its first node can start a cache line.
    const uint64_t pool_bytes =
        static_cast<uint64_t>(entry) * static_cast<uint64_t>(capacity) + (kLine - kAlign);
    if (entry > static_cast<size_t>(INT32_MAX) || pool_bytes > 0xffffffffu) return -1;

    auto *avl = static_cast<shr_avl_tree *>(sal_alloc(sizeof(shr_avl_tree), "avl"));
    if (avl == nullptr) return -1;
    avl->pool = static_cast<char *>(sal_alloc(static_cast<unsigned int>(pool_bytes), "avl_ent"));
    if (avl->pool == nullptr) {
        sal_free(avl);
        return -1;
    }
    const uintptr_t pool = reinterpret_cast<uintptr_t>(avl->pool);
    avl->nodes = avl->pool + ((kLine - pool % kLine) % kLine);
    avl->user_data = user_data;
    avl->datum_size = datum_size;
    avl->capacity = capacity;
    avl->node_size = static_cast<int>(entry);
    // From a line's start, nodes of a size that divides the line never straddle two.
    avl->tail = kLine % entry == 0 ? 0 : static_cast<int>(entry) - 1;
    avl->root = 0;
    avl->free_list = nullptr;
    avl->count = 0;
    for (int i = 0; i < capacity; i++) {
        node_t *n = avl_node_at(avl, i);
        n->left = reinterpret_cast<uintptr_t>(avl->free_list);
        n->right = 0;
        avl->free_list = n;
    }
    *out = avl;
    return 0;
}

int shr_avl_destroy(shr_avl_tree *avl) {
    if (avl != nullptr) {
        sal_free(avl->pool);
        sal_free(avl);
    }
    return 0;
}

int shr_avl_insert(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *datum) {
    if (avl == nullptr) return -1;
    return avl_insert(avl, cmp, datum);
}

int shr_avl_delete(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *key) {
    if (avl == nullptr) return 0;
    return avl_delete(avl, cmp, key);
}

int shr_avl_delete_all(shr_avl_tree *avl) {
    if (avl == nullptr) return 0;
    avl_free_subtree(avl, avl_at(avl->root));
    avl->root = 0;
    SAL_ASSERT(avl->count == 0);
    return 0;
}

int shr_avl_lookup(shr_avl_tree *avl, shr_avl_compare_fn cmp, void *datum) {
    if (avl == nullptr) return 0;
    node_t *n = avl_at(avl->root);
    while (n != nullptr) {
        avl_prefetch_children(avl, n);
        int c = cmp(avl->user_data, datum, avl_datum(n));
        if (c == 0) {
            std::memcpy(datum, avl_datum(n), avl->datum_size);
            return 1;
        }
        n = c < 0 ? avl_left(n) : avl_right(n);
    }
    return 0;
}

int shr_avl_lookup_min(shr_avl_tree *avl, void *datum) {
    node_t *n = avl == nullptr ? nullptr : avl_at(avl->root);
    if (n == nullptr) return -1;
    while (avl_left(n) != nullptr) n = avl_left(n);
    std::memcpy(datum, avl_datum(n), avl->datum_size);
    return 0;
}

int shr_avl_lookup_max(shr_avl_tree *avl, void *datum) {
    node_t *n = avl == nullptr ? nullptr : avl_at(avl->root);
    if (n == nullptr) return -1;
    while (avl_right(n) != nullptr) n = avl_right(n);
    std::memcpy(datum, avl_datum(n), avl->datum_size);
    return 0;
}

int shr_avl_count(shr_avl_tree *avl) {
    return avl == nullptr ? 0 : avl->count;
}

int shr_avl_traverse(shr_avl_tree *avl, shr_avl_traverse_fn fn, void *extra) {
    if (avl == nullptr) return 0;
    return avl_traverse(avl, avl_at(avl->root), fn, extra);
}
