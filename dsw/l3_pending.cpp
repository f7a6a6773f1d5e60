// The DOV3 tunnel and IPv6 prefix-map functions that the L3 API calls directly, not built
// yet: each answers -16 "Feature unavailable".
#include "dsw/l3.h"
#include "sal/core/seam.h"
#include "soc/error.h"

namespace {

int pending(const char *what) {
    QEL_SEAM(what);
    return SOC_E_UNAVAIL;
}

}  // namespace

int dsw_dov3_l3_tunnel_terminator_add(int, dsw_l3_tunnel_terminator_t *) {
    return pending("dsw_dov3_l3_tunnel_terminator_add");
}
int dsw_dov3_l3_tunnel_terminator_delete(int, dsw_l3_tunnel_terminator_t *) {
    return pending("dsw_dov3_l3_tunnel_terminator_delete");
}
int dsw_dov3_l3_tunnel_terminator_update(int, dsw_l3_tunnel_terminator_t *) {
    return pending("dsw_dov3_l3_tunnel_terminator_update");
}
int dsw_dov3_l3_tunnel_terminator_get(int, dsw_l3_tunnel_terminator_t *) {
    return pending("dsw_dov3_l3_tunnel_terminator_get");
}
int dsw_dov3_l3_tunnel_initiator_set(int, dsw_l3_intf_t *, dsw_l3_tunnel_initiator_t *) {
    return pending("dsw_dov3_l3_tunnel_initiator_set");
}
int dsw_dov3_l3_tunnel_initiator_clear(int, dsw_l3_intf_t *) {
    return pending("dsw_dov3_l3_tunnel_initiator_clear");
}
int dsw_dov3_l3_tunnel_initiator_get(int, dsw_l3_intf_t *, dsw_l3_tunnel_initiator_t *) {
    return pending("dsw_dov3_l3_tunnel_initiator_get");
}
int dsw_dov3_l3_tunnel_config_set(int, dsw_l3_tunnel_config_t *) {
    return pending("dsw_dov3_l3_tunnel_config_set");
}
int dsw_dov3_l3_tunnel_config_get(int, dsw_l3_tunnel_config_t *) {
    return pending("dsw_dov3_l3_tunnel_config_get");
}
int dsw_dov3_l3_tunnel_dscp_map_create(int, uint32_t, int *) {
    return pending("dsw_dov3_l3_tunnel_dscp_map_create");
}
int dsw_dov3_l3_tunnel_dscp_map_destroy(int, int) {
    return pending("dsw_dov3_l3_tunnel_dscp_map_destroy");
}
int dsw_dov3_l3_tunnel_dscp_map_set(int, int, dsw_l3_dscp_map_t *) {
    return pending("dsw_dov3_l3_tunnel_dscp_map_set");
}
int dsw_dov3_l3_tunnel_dscp_map_get(int, int, dsw_l3_dscp_map_t *) {
    return pending("dsw_dov3_l3_tunnel_dscp_map_get");
}
int dsw_dov3_l3_ip6_prefix_map_get(int, int, dsw_ip6_t *, int *) {
    return pending("dsw_dov3_l3_ip6_prefix_map_get");
}
int dsw_dov3_l3_ip6_prefix_map_add(int, dsw_ip6_t) {
    return pending("dsw_dov3_l3_ip6_prefix_map_add");
}
int dsw_dov3_l3_ip6_prefix_map_delete(int, dsw_ip6_t) {
    return pending("dsw_dov3_l3_ip6_prefix_map_delete");
}
int dsw_dov3_l3_ip6_prefix_map_delete_all(int) {
    return pending("dsw_dov3_l3_ip6_prefix_map_delete_all");
}
