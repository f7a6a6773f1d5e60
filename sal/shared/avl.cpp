// AVL trees over a fixed pool of nodes.
#include "sal/shared/avl.h"

#include <cstdint>
#include <cstring>

#include "sal/core/alloc.h"

namespace {

using node_t = shr_avl_node_t;

node_t *avl_node_at(shr_avl_tree *avl, int i) {
    return reinterpret_cast<node_t *>(avl->nodes + static_cast<size_t>(i) * avl->node_size);
}

void *avl_datum(node_t *n) {
    return shr_avl_node_datum(n);
}

node_t *avl_node_get(shr_avl_tree *avl) {
    node_t *n = avl->free_list;
    if (n == nullptr) return nullptr;
    avl->free_list = n->left;
    avl->count++;
    return n;
}

void avl_node_put(shr_avl_tree *avl, node_t *n) {
    SAL_ASSERT(avl->count > 0);
    if (avl->count > 0) avl->count--;
    n->left = avl->free_list;
    n->right = nullptr;
    avl->free_list = n;
}

node_t *avl_rotate_left(node_t *n) {
    node_t *r = n->right;
    n->right = r->left;
    r->left = n;
    return r;
}

node_t *avl_rotate_right(node_t *n) {
    node_t *l = n->left;
    n->left = l->right;
    l->right = n;
    return l;
}

// Double rotation through the grandchild g: the outer nodes get 0 or the value opposite to g's
// old lean, g becomes the subtree root with balance 0.
void avl_double_balances(node_t *g, node_t *left, node_t *right) {
    left->balance = g->balance == +1 ? -1 : 0;
    right->balance = g->balance == -1 ? +1 : 0;
    g->balance = 0;
}

// *link's left subtree grew too high (balance would be -2).
void avl_fix_left_heavy(node_t **link) {
    node_t *n = *link;
    node_t *l = n->left;
    if (l->balance == -1) {
        *link = avl_rotate_right(n);
        n->balance = 0;
        l->balance = 0;
    } else {
        node_t *g = l->right;
        n->left = avl_rotate_left(l);
        *link = avl_rotate_right(n);
        avl_double_balances(g, l, n);
    }
}

void avl_fix_right_heavy(node_t **link) {
    node_t *n = *link;
    node_t *r = n->right;
    if (r->balance == +1) {
        *link = avl_rotate_left(n);
        n->balance = 0;
        r->balance = 0;
    } else {
        node_t *g = r->left;
        n->right = avl_rotate_right(r);
        *link = avl_rotate_left(n);
        avl_double_balances(g, n, r);
    }
}

// The deepest path an operation walks: an AVL tree of 2^31 nodes is at most 45 levels high.
constexpr int kMaxDepth = 64;

// Starts fetching both children of n, so that the next level's node is on its way while n's
// datum is compared.
inline void avl_prefetch_children(const shr_avl_tree *avl, const node_t *n) {
    // A node may straddle two cache lines; its last byte's line is fetched too. The addresses
    // are only hints: a null child's fetch is dropped.
    uintptr_t l = reinterpret_cast<uintptr_t>(n->left), r = reinterpret_cast<uintptr_t>(n->right);
    uintptr_t last = static_cast<uintptr_t>(avl->node_size - 1);
    __builtin_prefetch(reinterpret_cast<const void *>(l));
    __builtin_prefetch(reinterpret_cast<const void *>(r));
    __builtin_prefetch(reinterpret_cast<const void *>(l + last));
    __builtin_prefetch(reinterpret_cast<const void *>(r + last));
}

// Walks down once, noting each step's side and the deepest node that leans (top): the nodes
// below top were level and now lean towards the new node, and top either levels out, leans, or
// is rebalanced by a rotation, after which the subtree has its former height.
int avl_insert(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *datum) {
    node_t *path[kMaxDepth];
    signed char side[kMaxDepth];
    node_t **top_link = &avl->root;
    int top = 0, k = 0;
    node_t **link = &avl->root;
    for (node_t *n; (n = *link) != nullptr; k++) {
        avl_prefetch_children(avl, n);
        int c = cmp(avl->user_data, datum, avl_datum(n));
        if (c == 0) {
            std::memcpy(avl_datum(n), datum, avl->datum_size);
            return 0;
        }
        if (n->balance != 0) {
            top_link = link;
            top = k;
        }
        path[k] = n;
        side[k] = c < 0 ? -1 : +1;
        link = c < 0 ? &n->left : &n->right;
    }
    node_t *q = avl_node_get(avl);
    if (q == nullptr) return -1;
    q->left = nullptr;
    q->right = nullptr;
    q->balance = 0;
    std::memcpy(avl_datum(q), datum, avl->datum_size);
    *link = q;
    if (k == 0) return 0;
    for (int i = top + 1; i < k; i++) path[i]->balance = side[i];
    node_t *t = path[top];
    int d = side[top];
    if (t->balance == 0) {
        t->balance = d;
    } else if (t->balance == -d) {
        t->balance = 0;
    } else if (d < 0) {
        avl_fix_left_heavy(top_link);
    } else {
        avl_fix_right_heavy(top_link);
    }
    return 0;
}

// The left subtree of *link became lower; returns whether *link became lower.
bool avl_left_shrunk(node_t **link) {
    node_t *n = *link;
    if (n->balance == -1) {
        n->balance = 0;
        return true;
    }
    if (n->balance == 0) {
        n->balance = +1;
        return false;
    }
    node_t *r = n->right;
    if (r->balance == 0) {
        *link = avl_rotate_left(n);
        n->balance = +1;
        r->balance = -1;
        return false;
    }
    if (r->balance == +1) {
        *link = avl_rotate_left(n);
        n->balance = 0;
        r->balance = 0;
        return true;
    }
    node_t *g = r->left;
    n->right = avl_rotate_right(r);
    *link = avl_rotate_left(n);
    avl_double_balances(g, n, r);
    return true;
}

bool avl_right_shrunk(node_t **link) {
    node_t *n = *link;
    if (n->balance == +1) {
        n->balance = 0;
        return true;
    }
    if (n->balance == 0) {
        n->balance = -1;
        return false;
    }
    node_t *l = n->left;
    if (l->balance == 0) {
        *link = avl_rotate_right(n);
        n->balance = -1;
        l->balance = +1;
        return false;
    }
    if (l->balance == -1) {
        *link = avl_rotate_right(n);
        n->balance = 0;
        l->balance = 0;
        return true;
    }
    node_t *g = l->right;
    n->left = avl_rotate_left(l);
    *link = avl_rotate_right(n);
    avl_double_balances(g, l, n);
    return true;
}

// Walks down noting the link to each node passed and the side taken; a node with two children
// takes its in-order predecessor's datum and the predecessor's node goes instead. The subtree
// that lost a node then shrinks upwards until a level stops it.
int avl_delete(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *key) {
    node_t **links[kMaxDepth];
    signed char side[kMaxDepth];
    int k = 0;
    node_t **link = &avl->root;
    node_t *n;
    for (;;) {
        n = *link;
        if (n == nullptr) return 0;
        avl_prefetch_children(avl, n);
        int c = cmp(avl->user_data, key, avl_datum(n));
        if (c == 0) break;
        links[k] = link;
        side[k++] = c < 0 ? -1 : +1;
        link = c < 0 ? &n->left : &n->right;
    }
    if (n->left != nullptr && n->right != nullptr) {
        links[k] = link;
        side[k++] = -1;
        node_t **max_link = &n->left;
        while ((*max_link)->right != nullptr) {
            links[k] = max_link;
            side[k++] = +1;
            max_link = &(*max_link)->right;
        }
        node_t *m = *max_link;
        std::memcpy(avl_datum(n), avl_datum(m), avl->datum_size);
        *max_link = m->left;
        avl_node_put(avl, m);
    } else {
        *link = n->left != nullptr ? n->left : n->right;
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
    avl_free_subtree(avl, n->left);
    avl_free_subtree(avl, n->right);
    avl_node_put(avl, n);
}

int avl_traverse(shr_avl_tree *avl, node_t *n, shr_avl_traverse_fn fn, void *extra) {
    while (n != nullptr) {
        int rv = avl_traverse(avl, n->left, fn, extra);
        if (rv < 0) return rv;
        rv = fn(avl->user_data, avl_datum(n), extra);
        if (rv < 0) return rv;
        n = n->right;
    }
    return 0;
}

}  // namespace

int shr_avl_create(shr_avl_tree **out, void *user_data, int datum_size, int capacity) {
    if (out == nullptr || datum_size < 0 || capacity < 0) return -1;
    // Nodes are rounded to the header's alignment so that every node's links stay aligned
    // whatever the datum size.
    constexpr size_t kAlign = alignof(node_t);
    size_t entry =
        (sizeof(node_t) + static_cast<size_t>(datum_size) + kAlign - 1) / kAlign * kAlign;
    if (entry > static_cast<size_t>(INT32_MAX) ||
        static_cast<uint64_t>(entry) * static_cast<uint64_t>(capacity) > 0xffffffffu) {
        return -1;
    }

    auto *avl = static_cast<shr_avl_tree *>(sal_alloc(sizeof(shr_avl_tree), "avl"));
    if (avl == nullptr) return -1;
    avl->nodes = static_cast<char *>(
        sal_alloc(static_cast<unsigned int>(entry * static_cast<size_t>(capacity)), "avl_ent"));
    if (avl->nodes == nullptr) {
        sal_free(avl);
        return -1;
    }
    avl->user_data = user_data;
    avl->datum_size = datum_size;
    avl->capacity = capacity;
    avl->node_size = static_cast<int>(entry);
    avl->root = nullptr;
    avl->free_list = nullptr;
    avl->count = 0;
    for (int i = 0; i < capacity; i++) {
        node_t *n = avl_node_at(avl, i);
        n->left = avl->free_list;
        n->right = nullptr;
        n->balance = 0;
        avl->free_list = n;
    }
    *out = avl;
    return 0;
}

int shr_avl_destroy(shr_avl_tree *avl) {
    if (avl != nullptr) {
        sal_free(avl->nodes);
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
    avl_free_subtree(avl, avl->root);
    avl->root = nullptr;
    SAL_ASSERT(avl->count == 0);
    return 0;
}

int shr_avl_lookup(shr_avl_tree *avl, shr_avl_compare_fn cmp, void *datum) {
    if (avl == nullptr) return 0;
    node_t *n = avl->root;
    while (n != nullptr) {
        avl_prefetch_children(avl, n);
        int c = cmp(avl->user_data, datum, avl_datum(n));
        if (c == 0) {
            std::memcpy(datum, avl_datum(n), avl->datum_size);
            return 1;
        }
        n = c < 0 ? n->left : n->right;
    }
    return 0;
}

int shr_avl_lookup_min(shr_avl_tree *avl, void *datum) {
    if (avl == nullptr || avl->root == nullptr) return -1;
    node_t *n = avl->root;
    while (n->left != nullptr) n = n->left;
    std::memcpy(datum, avl_datum(n), avl->datum_size);
    return 0;
}

int shr_avl_lookup_max(shr_avl_tree *avl, void *datum) {
    if (avl == nullptr || avl->root == nullptr) return -1;
    node_t *n = avl->root;
    while (n->right != nullptr) n = n->right;
    std::memcpy(datum, avl_datum(n), avl->datum_size);
    return 0;
}

int shr_avl_count(shr_avl_tree *avl) {
    return avl == nullptr ? 0 : avl->count;
}

int shr_avl_traverse(shr_avl_tree *avl, shr_avl_traverse_fn fn, void *extra) {
    if (avl == nullptr) return 0;
    return avl_traverse(avl, avl->root, fn, extra);
}
