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

// Returns -1 when no node is free, else 0; *grew tells whether the subtree became higher.
int avl_insert(shr_avl_tree *avl, shr_avl_compare_fn cmp, node_t **link, const void *datum,
               bool *grew) {
    node_t *n = *link;
    if (n == nullptr) {
        n = avl_node_get(avl);
        if (n == nullptr) return -1;
        n->left = nullptr;
        n->right = nullptr;
        n->balance = 0;
        std::memcpy(avl_datum(n), datum, avl->datum_size);
        *link = n;
        *grew = true;
        return 0;
    }
    int c = cmp(avl->user_data, datum, avl_datum(n));
    if (c == 0) {
        std::memcpy(avl_datum(n), datum, avl->datum_size);
        *grew = false;
        return 0;
    }
    int rv = avl_insert(avl, cmp, c < 0 ? &n->left : &n->right, datum, grew);
    if (rv < 0 || !*grew) return rv;

    int side = c < 0 ? -1 : +1;
    if (n->balance == 0) {
        n->balance = side;  // still grew
    } else if (n->balance == -side) {
        n->balance = 0;
        *grew = false;
    } else {
        if (side < 0) {
            avl_fix_left_heavy(link);
        } else {
            avl_fix_right_heavy(link);
        }
        *grew = false;
    }
    return rv;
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

// Unlinks the rightmost node of the subtree at *link after copying its datum to target; returns
// whether the subtree became lower.
bool avl_remove_max(shr_avl_tree *avl, node_t **link, void *target) {
    node_t *n = *link;
    if (n->right == nullptr) {
        std::memcpy(target, avl_datum(n), avl->datum_size);
        *link = n->left;
        avl_node_put(avl, n);
        return true;
    }
    return avl_remove_max(avl, &n->right, target) && avl_right_shrunk(link);
}

// Returns 1 when removed, else 0; *shrunk tells whether the subtree became lower.
int avl_delete(shr_avl_tree *avl, shr_avl_compare_fn cmp, node_t **link, const void *key,
               bool *shrunk) {
    node_t *n = *link;
    *shrunk = false;
    if (n == nullptr) return 0;
    int c = cmp(avl->user_data, key, avl_datum(n));
    if (c < 0) {
        int rv = avl_delete(avl, cmp, &n->left, key, shrunk);
        if (*shrunk) *shrunk = avl_left_shrunk(link);
        return rv;
    }
    if (c > 0) {
        int rv = avl_delete(avl, cmp, &n->right, key, shrunk);
        if (*shrunk) *shrunk = avl_right_shrunk(link);
        return rv;
    }
    if (n->left == nullptr || n->right == nullptr) {
        *link = n->left != nullptr ? n->left : n->right;
        avl_node_put(avl, n);
        *shrunk = true;
        return 1;
    }
    // Two children: the in-order predecessor's datum takes this node's place.
    if (avl_remove_max(avl, &n->left, avl_datum(n))) *shrunk = avl_left_shrunk(link);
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
    bool grew = false;
    return avl_insert(avl, cmp, &avl->root, datum, &grew);
}

int shr_avl_delete(shr_avl_tree *avl, shr_avl_compare_fn cmp, const void *key) {
    if (avl == nullptr) return 0;
    bool shrunk = false;
    return avl_delete(avl, cmp, &avl->root, key, &shrunk);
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
