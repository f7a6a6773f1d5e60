// Port-bitmap operations of link scan and mirroring.
#pragma once

#include "sal/shared/pbmp.h"

namespace dsw_pbmp {

inline bool has(pbmp_t p, int port) {
    return port >= 0 && port < 64 && ((p.pbits[port / 32] >> (port % 32)) & 1u) != 0;
}
inline void add(pbmp_t &p, int port) {
    p.pbits[port / 32] |= 1u << (port % 32);
}
inline void remove(pbmp_t &p, int port) {
    p.pbits[port / 32] &= ~(1u << (port % 32));
}
inline pbmp_t pand(pbmp_t a, pbmp_t b) {
    return {{a.pbits[0] & b.pbits[0], a.pbits[1] & b.pbits[1]}};
}
inline pbmp_t pandnot(pbmp_t a, pbmp_t b) {
    return {{a.pbits[0] & ~b.pbits[0], a.pbits[1] & ~b.pbits[1]}};
}
inline pbmp_t pxor(pbmp_t a, pbmp_t b) {
    return {{a.pbits[0] ^ b.pbits[0], a.pbits[1] ^ b.pbits[1]}};
}
inline bool empty(pbmp_t p) {
    return p.pbits[0] == 0 && p.pbits[1] == 0;
}
inline bool same(pbmp_t a, pbmp_t b) {
    return a.pbits[0] == b.pbits[0] && a.pbits[1] == b.pbits[1];
}

}  // namespace dsw_pbmp
