// Chip miscellaneous controls and the dumps of a unit.
#include "soc/drv/misc.h"

#include <cstring>

#include "sal/shared/pbmp.h"
#include "soc/chip_family.h"
#include "soc/drv/cm.h"
#include "soc/drv/control.h"
#include "soc/drv/info.h"
#include "soc/error.h"
#include "soc/feature.h"
#include "soc/l2u.h"
#include "soc/mem.h"
#include "soc/property.h"
#include "soc/reg.h"

namespace {

// Bounds the index that soc_bpdu_addr_set and soc_bpdu_addr_get accept: 0 to 5 pass, 6 gives
// SOC_E_PARAM.
constexpr int SOC_BPDU_ADDR_COUNT = 6;

// CMIC LED processor words.
constexpr uint32_t CMIC_LED_CTRL = 0x1000;
// The RAM holds one program byte per 32-bit word, so byte i sits at 0x1800 + 4 * i and the last,
// byte 255, at 0x1bfc. The data RAM follows directly at 0x1c00.
constexpr uint32_t CMIC_LED_PROGRAM_RAM = 0x1800;
constexpr uint32_t CMIC_LED_DATA_RAM = 0x1c00;
constexpr int CMIC_LED_PROGRAM_RAM_SIZE = 256;
constexpr int CMIC_LED_DATA_RAM_SIZE = 256;

// One bit of the chip-family flags and the word the chip dump prints for it.
struct chip_word_t {
    // Tested with a plain AND against the flags, so the word is printed when the result is not
    // zero.
    uint32_t mask;
    const char *word;
};
// The table order is the print order. soc_chip_dump copies one string per row into an array of
// CHIP_LINE_STRINGS without a bounds test, so the table must not grow beyond 24 rows.
constexpr chip_word_t chip_words[] = {
    {CHIP_REZ56504, "zedovira "}, {CHIP_RAR56304, "dizad "},        {CHIP_VUV56314, "dizad15 "},
    {CHIP_DIR56218, "rorori "},   {CHIP_RIV56224, "varav "},        {CHIP_ZIR, "zir "},
    {CHIP_DOV3, "dov3_switch "},  {CHIP_ZIR_SWITCH, "zir_switch "},
};
constexpr int CHIP_LINE_STRINGS = 24;

// The words of soc_flags, in the order the unit dump prints them.
constexpr chip_word_t flag_words[] = {
    {SOC_F_ATTACHED, " attached"},
    {SOC_F_INITED, " initialized"},
    {SOC_F_LSE, " link-scan"},
    {SOC_F_SL_MODE, " sl-mode"},
    {SOC_F_POLLED, " polled"},
    {SOC_F_URPF_ENABLED, " urpf"},
    {SOC_F_MEM_CLEAR_USE_DMA, " mem-clear-use-dma"},
    {SOC_F_IPMCREPLSHR, " ipmc-repl-shared"},
};

// Turns a driver type into text without indexing outside the name table. soc_dump relies on this:
// it passes -1 when no driver is attached and gets "?".
const char *chip_type_name(int type) {
    return (type >= 0 && type < SOC_CHIP_TYPES_COUNT) ? soc_chip_type_names[type] : "?";
}

const char *chip_group_name(int group) {
    return (group >= 0 && group < SOC_CHIP_GROUPS_COUNT) ? soc_chip_group_names[group] : "?";
}

// Prints one port group as label, port count, bitmap and the lowest and highest port. The bitmap
// is formatted into a buffer on this stack frame, which only has to live until the print returns.
void print_group(const char *label, const soc_ptype_t &g) {
    char text[SHR_PBMP_FMT_LEN];
    soc_cm_print("\t%s\t%d\t%s (%d:%d)\n", label, g.num, _shr_pbmp_format(g.bitmap, text), g.min,
                 g.max);
}

const char *dma_type_name(int type) {
    switch (type) {
        case 0:
            return "--";
        case 1:
            return "TX";
        case 2:
            return "RX";
        default:
            return "*INVALID*";
    }
}

}  // namespace

// Builds an L2_USER_ENTRY in a zeroed buffer, so the fields not set here stay 0, and hands it to
// soc_l2u_insert at the given index. The family test comes first: off DOV3 even a bad index yields
// SOC_E_UNAVAIL.
int soc_bpdu_addr_set(int unit, int index, const uint8_t mac[6]) {
    if ((SOC_INFO(unit).chip & CHIP_DOV3) == 0) return SOC_E_UNAVAIL;
    if (index < 0 || index >= SOC_BPDU_ADDR_COUNT) return SOC_E_PARAM;
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    soc_mem_field32_set(unit, L2_USER_ENTRYm, entry, VALIDf, 1);
    soc_mem_field32_set(unit, L2_USER_ENTRYm, entry, CPUf, 1);
    soc_mem_field32_set(unit, L2_USER_ENTRYm, entry, BPDUf, 1);
    soc_mem_mac_addr_set(unit, L2_USER_ENTRYm, entry, MAC_ADDRf, mac);
    // Every MAC_ADDR bit compared, VLAN_ID ignored.
    uint32_t mask[SOC_MAX_MEM_WORDS] = {0xffffffffu, 0xffffu};
    // The two mask words give 32 + 16 = 48 one bits, the length of a MAC address. The words after
    // them are 0, and those zero bits are what leaves the VLAN out of the match.
    soc_mem_field_set(unit, L2_USER_ENTRYm, entry, MASKf, mask);
    int index_out = 0;
    // The slot that the insert reports back is dropped; the caller only gets the result code.
    return soc_l2u_insert(unit, entry, index, &index_out);
}

// Reads the entry back and extracts its address. On an error return mac is left untouched, because
// it is written only after the table read succeeded.
int soc_bpdu_addr_get(int unit, int index, uint8_t mac[6]) {
    if ((SOC_INFO(unit).chip & CHIP_DOV3) == 0) return SOC_E_UNAVAIL;
    if (index < 0 || index >= SOC_BPDU_ADDR_COUNT) return SOC_E_PARAM;
    uint32_t entry[SOC_MAX_MEM_WORDS] = {};
    SOC_IF_ERROR_RETURN(soc_l2u_get(unit, entry, index));
    soc_mem_mac_addr_get(unit, L2_USER_ENTRYm, entry, MAC_ADDRf, mac);
    return SOC_E_NONE;
}

// Auto-zero exists only on the older families' MACs, whose registers this driver's description
// does not hold: on the 10-Gigabit ports and on every DOV3 chip it does nothing.
namespace {
// True where auto-zero is a successful no-op: the port is in the HG or XE group, or the chip
// carries the DOV3 flag. The set and get functions below both decide by it, so they agree on which
// ports are supported.
bool soc_autoz_none(int unit, int port) {
    const soc_info_t &si = SOC_INFO(unit);
    return soc_pbmp_member(si.hg.bitmap, port) || soc_pbmp_member(si.xe.bitmap, port) ||
           (si.chip & CHIP_DOV3) != 0;
}
}  // namespace

// Succeeds without touching the chip where soc_autoz_none holds, whatever enable says; the other
// ports get SOC_E_UNAVAIL.
int soc_autoz_set(int unit, int port, int enable) {
    (void)enable;
    return soc_autoz_none(unit, port) ? SOC_E_NONE : SOC_E_UNAVAIL;
}

// Reports 0 where soc_autoz_none holds, even after a set with enable 1. With SOC_E_UNAVAIL the
// output is not written.
int soc_autoz_get(int unit, int port, int *enable) {
    if (!soc_autoz_none(unit, port)) return SOC_E_UNAVAIL;
    *enable = 0;
    return SOC_E_NONE;
}

// Reads the whole CONFIG word of the port at index 0, without picking out a field. A caller that
// changes one bit has to read here, modify the word and write it all back with _ffp_config_set.
int _ffp_config_get(int unit, int port, uint32_t *value) {
    return soc_reg32_read(unit, soc_reg_addr(unit, CONFIGr, port, 0), value);
}

// Replaces the whole CONFIG word, so bits missing from value are lost.
int _ffp_config_set(int unit, int port, uint32_t value) {
    return soc_reg32_write(unit, soc_reg_addr(unit, CONFIGr, port, 0), value);
}

// The field filter's enable of the older families (none of CHIP_DOV3_FAMILIES): their port blocks'
// CONFIG registers are not in this driver's description, so nothing is written on any unit here.
int soc_filter_enable_set(int unit, int enable) {
    // The persistent structure is the only place the setting is kept; both getters below read this
    // same member. The pointer is not tested, so the unit must already have its persistent
    // structure.
    SOC_PERSIST(unit)->filter_enable = enable;
    return SOC_E_NONE;
}

// Returns the recorded setting and does no register access.
int soc_filter_enable_get(int unit, int *enable) {
    *enable = SOC_PERSIST(unit)->filter_enable;
    return SOC_E_NONE;
}

// Without a CONFIG register in the description there is no hardware bit to read: the enable last
// recorded is what the chip was set to.
int soc_filter_enable_hw_get(int unit, int *enable) {
    *enable = SOC_PERSIST(unit)->filter_enable;
    return SOC_E_NONE;
}

// Stops the processor, rewrites the program RAM and the upper half of the data RAM, then starts it
// again. The order matters: the RAM must not change under a running program.
int soc_ledproc_config(int unit, const uint8_t *program, int bytes) {
    if (!soc_feature(unit, soc_feature_led_proc)) return SOC_E_UNAVAIL;
    // Only bit 0 is cleared. The read-modify-write keeps the other control bits as they were.
    soc_cmic_write(unit, CMIC_LED_CTRL, soc_cmic_read(unit, CMIC_LED_CTRL) & ~1u);
    // Leaves before any RAM is written, so the processor stays stopped and the old program remains
    // in its RAM.
    if (bytes == 0) return SOC_E_NONE;
    // A longer program is cut without an error: of 300 bytes the first 256 are loaded.
    if (bytes > CMIC_LED_PROGRAM_RAM_SIZE) bytes = CMIC_LED_PROGRAM_RAM_SIZE;
    // Writes the whole RAM, not just the program, so nothing of a longer earlier program survives.
    // With 100 bytes the last one goes to 0x198c and the words from 0x1990 to 0x1bfc become 0. A
    // null program loads zeros throughout.
    for (int i = 0; i < CMIC_LED_PROGRAM_RAM_SIZE; ++i) {
        soc_cmic_write(unit, CMIC_LED_PROGRAM_RAM + 4u * uint32_t(i),
                       (i < bytes && program != nullptr) ? program[i] : 0);
    }
    // Clears only bytes 0x80 to 0xff, the words at 0x1e00 to 0x1ffc. The lower 128 bytes keep
    // their contents.
    for (int i = 0x80; i < CMIC_LED_DATA_RAM_SIZE; ++i) {
        soc_cmic_write(unit, CMIC_LED_DATA_RAM + 4u * uint32_t(i), 0);
    }
    // Sets bit 0 again once both RAMs are ready; the control word is read afresh so its other bits
    // are kept.
    soc_cmic_write(unit, CMIC_LED_CTRL, soc_cmic_read(unit, CMIC_LED_CTRL) | 1u);
    return SOC_E_NONE;
}

// Prints the control structure and its statistics as text. No lock is taken here, so on a running
// unit the counters can come from slightly different moments.
int soc_dump(int unit, const char *pfx) {
    // Must come before the control and persistent structures are looked up, since the code below
    // uses the control structure without a null test.
    if (!soc_unit_valid(unit)) return SOC_E_UNIT;
    const soc_control_t *soc = SOC_CONTROL(unit);
    const soc_persist_t *sop = SOC_PERSIST(unit);
    const soc_stat_t &st = soc->stats;
    uint16_t dev_id = 0;
    uint8_t rev_id = 0;
    soc_cm_get_id(unit, &dev_id, &rev_id);

    soc_cm_print("%sUnit %d Driver Control Structure:\n", pfx, unit);
    soc_cm_print("%sChip=%s Rev=0x%02x Driver=%s\n", pfx, soc_dev_name(unit), rev_id,
                 chip_type_name(soc->chip_driver != nullptr ? soc->chip_driver->type : -1));
    // Starts a line that the next prints extend: the words of the set flags, the remote CPU mark
    // and the board type. The newline follows only after those.
    soc_cm_print("%sFlags=0x%x:", pfx, soc->soc_flags);
    for (const chip_word_t &f : flag_words) {
        if (soc->soc_flags & f.mask) soc_cm_print("%s", f.word);
    }
    // The remote CPU mark is a member of its own, not a bit of soc_flags, and so cannot be a row
    // of flag_words.
    if (soc->remote_cpu) soc_cm_print(" rcpu");
    soc_cm_print("; board type 0x%x", soc->board_type);
    soc_cm_print("\n");
    soc_cm_dump(unit);
    soc_cm_print("%sDisabled: reg_flags=0x%x mem_flags=0x%x\n", pfx, soc->disabled_reg_flags,
                 soc->disabled_mem_flags);
    // The shift by 20 turns bytes into megabytes: 67108864 prints as 64MB. The persistent
    // structure may be absent here, in which case MMUdbg shows 0.
    soc_cm_print("%sSchanOps=%d GBP=%dMB/%d-bank MMUdbg=%d LinkPause=%d\n", pfx,
                 int(st.schan_op_count), int(soc->gbp_size >> 20), int(soc->gbp_banks),
                 sop != nullptr ? sop->mmu_debug : 0, soc->link_pause);
    // The "per" value is the measured distance between the last two counter times, next to the
    // configured interval, so the two can be compared.
    soc_cm_print("%sCounter: int=%dus per=%dus dmaBuf=%p\n", pfx, soc->counter_interval,
                 int(soc->counter_time_cur - soc->counter_time_prev),
                 static_cast<void *>(soc->counter_buf32));
    soc_cm_print("%sTimeout: Schan=%d(%dus) MIIM=%d(%dus)\n", pfx, int(st.schan_timeout_count),
                 soc->schan_timeout, int(st.miim_timeout_count), soc->miim_timeout);
    // One call prints six lines, and the prefix is passed again at the start of each. When a
    // counter is added or moved, the format and the argument list must change together. The casts
    // make the counters match %d.
    soc_cm_print(
        "%sIntr: Total=%d Sc=%d ScErr=%d MMU/ARLErr=%d\n"
        "%s      LinkStat=%d GBPfull=%d PCIfatal=%d PCIparity=%d\n"
        "%s      ARLdrop=%d ARLmbuf=%d ARLxfer=%d ARLcnt0=%d\n"
        "%s      TableDMA=%d TSLAM-DMA=%d\n"
        "%s      MemCmd[BSE]=%d MemCmd[CSE]=%d MemCmd[HSE]=%d\n"
        "%s      I2C=%d MII=%d StatsDMA=%d Desc=%d Chain=%d\n",
        pfx, int(st.intr_count), int(st.intr_schan_done_count), int(st.intr_schan_error_count),
        int(st.intr_mmu_error_count), pfx, int(st.intr_link_stat_count),
        int(st.intr_gbp_full_count), int(st.intr_pci_fatal_count), int(st.intr_pci_parity_count),
        pfx, int(st.intr_arl_drop_count), int(st.intr_arl_mbuf_count), int(st.intr_arl_xfer_count),
        int(st.intr_arl_cnt0_count), pfx, int(st.intr_table_dma_count),
        int(st.intr_tslam_dma_count), pfx, int(st.intr_memcmd_bse_count),
        int(st.intr_memcmd_cse_count), int(st.intr_memcmd_hse_count), pfx, int(st.intr_i2c_count),
        int(st.intr_miim_count), int(st.intr_stat_dma_count), int(st.intr_desc_done_count),
        int(st.intr_chain_done_count));
    soc_cm_print("%sError: SDRAM=%d CFAP=%d Fcell=%d MmuSR=%d\n", pfx, int(st.err_sdram_count),
                 int(st.err_cfap_count), int(st.err_first_cell_count),
                 int(st.err_mmu_soft_reset_count));
    soc_cm_print("%sPKT DMA: dcb=t%d tpkt=%u tbyt=%u rpkt=%u rbyt=%u\n", pfx,
                 soc->soc_dcb_op.dcbtype, st.dma_tx_packets, st.dma_tx_bytes, st.dma_rx_packets,
                 st.dma_rx_bytes);
    soc_cm_print("%sDV: List: max-q=%d cur-q=%d dv-size=%d\n", pfx, soc->soc_dv_free_max,
                 soc->soc_dv_free_cnt, soc->soc_dv_size);
    soc_cm_print("%sDV: Statistics: allocs=%d frees=%d alloc-q=%d\n", pfx, int(st.dv_alloc_count),
                 int(st.dv_free_count), int(st.dv_alloc_queue_count));
    // Limited by the unit's channel count and by SOC_DMA_CHANNELS, so the smaller of the two
    // decides.
    for (int c = 0; c < soc->soc_max_channels && c < SOC_DMA_CHANNELS; ++c) {
        const soc_dma_chan_t &ch = soc->soc_channels[c];
        // The flag words are decoded bit by bit. A sc_flags of 0x12 prints " default polled
        // no-mbm": 0x10 and 0x02 are set, 0x01 and 0x04 are not. "Idle" is padded to the width of
        // "Active" to keep the columns aligned.
        soc_cm_print("%sdma-ch-%d %s %s Queue=%d (%p)%s%s%s%s\n", pfx, c, dma_type_name(ch.sc_type),
                     ch.sc_dv_active != nullptr ? "Active" : "Idle  ", ch.sc_q_cnt,
                     static_cast<void *>(ch.sc_q), (ch.sc_flags & 0x10) ? " default" : "",
                     (ch.sc_flags & 0x02) ? " polled" : " intr",
                     (ch.sc_flags & 0x01) ? " mbm" : " no-mbm",
                     (ch.sc_flags & 0x04) ? " tx-drop" : "");
    }
    return SOC_E_NONE;
}

// Works in two halves. The first needs only the driver description, so it also prints for a unit
// that is not set up; the second reads the unit's soc_info.
void soc_chip_dump(int unit, const soc_driver_t *d) {
    if (d == nullptr) {
        soc_cm_print("unit %d: no driver attached\n", unit);
        return;
    }
    soc_cm_print("driver %s (%s)\n", chip_type_name(d->type), d->chip_string);
    soc_cm_print("\tregsfile\t\t%s\n", d->origin);
    soc_cm_print("\tpci identifier\t\tvendor 0x%04x device 0x%04x rev 0x%02x\n", d->pci_vendor,
                 d->pci_device, d->pci_revision);
    soc_cm_print("\tclasses of service\t%d\n", d->num_cos);
    soc_cm_print("\tmaximums\t\tblock %d ports %d mem_bytes %d\n", SOC_MAX_NUM_BLKS,
                 SOC_MAX_NUM_PORTS, SOC_MAX_MEM_BYTES);
    // The block table has no stored length; a negative type ends it.
    for (int blk = 0; d->block_info[blk].type >= 0; ++blk) {
        const soc_block_info_t &bi = d->block_info[blk];
        soc_cm_print("\tblk %d\t\t%s%d\tschan %d cmic %d\n", blk,
                     soc_block_name_lookup(uint32_t(bi.type)), bi.number, bi.schan, bi.cmic);
    }
    // The port table ends at a row where both blk and bindex are negative. A row with only blk
    // negative is a gap, not the end.
    for (int port = 0; d->port_info[port].blk >= 0 || d->port_info[port].bindex >= 0; ++port) {
        const soc_port_info_t &pi = d->port_info[port];
        // Gaps are skipped but still counted, so the printed number stays the real port number.
        // The test also keeps a negative value from indexing block_info.
        if (pi.blk < 0) continue;
        const soc_block_info_t &bi = d->block_info[pi.blk];
        soc_cm_print("\tport %d\t\t%s\tblk %d %s%d.%d\n", port,
                     soc_block_port_name_lookup(uint32_t(bi.type)), pi.blk,
                     soc_block_name_lookup(uint32_t(bi.type)), bi.number, pi.bindex);
    }

    // The range test has to stand before SOC_CONTROL, which is looked up by unit. A unit without a
    // control structure ends the dump here with the driver half printed.
    if (unit < 0 || unit >= SOC_MAX_NUM_DEVICES || SOC_CONTROL(unit) == nullptr) return;
    const soc_info_t &si = SOC_INFO(unit);
    char text[SHR_PBMP_FMT_LEN];
    uint16_t dev_id = 0;
    uint8_t rev_id = 0;
    soc_cm_get_id(unit, &dev_id, &rev_id);
    soc_cm_print("unit %d:\n", unit);
    soc_cm_print("\tpci\t\t\tdevice %04x rev %02x\n", dev_id, rev_id);
    soc_cm_print("\tdriver\t\t\ttype %d (%s) group %d (%s)\n", si.driver_type,
                 chip_type_name(si.driver_type), si.driver_group, chip_group_name(si.driver_group));

    // 24 strings, of which only the family words are ever filled.
    const char *chip_line[CHIP_LINE_STRINGS] = {};
    int n = 0;
    // Fills the first eight strings; a family whose bit is clear gets an empty one. The other 16
    // stay null from the initializer.
    for (const chip_word_t &w : chip_words) chip_line[n++] = (si.chip & w.mask) ? w.word : "";
    soc_cm_print("\tchip\t\t\t");
    // The null strings are replaced because passing null to %s is undefined.
    for (const char *s : chip_line) soc_cm_print("%s", s != nullptr ? s : "");
    soc_cm_print("\n");

    soc_cm_print("\tmax modid\t\t%d\n", si.modid_max);
    soc_cm_print("\tnum ports\t\t%d\n", si.port_num);
    soc_cm_print("\tnum modids\t\t%d\n", si.modid_count);
    soc_cm_print("\tnum blocks\t\t%d\n", si.block_num);
    print_group("FE ports", si.fe);
    print_group("GE ports", si.ge);
    print_group("XE ports", si.xe);
    print_group("HG ports", si.hg);
    print_group("ST ports", si.st);
    print_group("ETHER ports", si.ether);
    print_group("PORT ports", si.port);
    print_group("ALL ports", si.all);
    soc_cm_print("\tIPIC port\t%d\tblock %d\n", si.ipic_port, si.ipic_block);
    soc_cm_print("\tCMIC port\t%d\t%s block %d\n", si.cmic_port,
                 _shr_pbmp_format(si.cmic_bitmap, text), si.cmic_block);
    soc_cm_print("\tother blocks\t\tARL %d MMU %d MCU %d\n", si.arl_block, si.mmu_block,
                 si.mcu_block);
    soc_cm_print("\t            \t\tIPIPE %d IPIPE_HI %d EPIPE %d EPIPE_HI %d BSAFE %d\n",
                 si.ipipe_block, si.ipipe_hi_block, si.epipe_block, si.epipe_hi_block,
                 si.bsafe_block);

    soc_cm_print("\thas blocks\t0x%x\t", si.has_block);
    // The name list ends at type 0. Aliases are skipped so that a block with several names is
    // printed once.
    for (const soc_block_name_t *bn = soc_block_names; bn->type != 0; ++bn) {
        if (bn->isalias == 0 && (si.has_block & bn->type)) soc_cm_print("%s ", bn->name);
    }
    soc_cm_print("\n");

    soc_cm_print("\tport names\t\t");
    for (int port = 0; port < si.port_num; ++port) {
        // Breaks the line before ports 5, 10 and so on, giving five names per row.
        if (port > 0 && port % 5 == 0) soc_cm_print("\n\t\t\t\t");
        soc_cm_print("%d=%s\t", port, si.port_name[port]);
    }
    soc_cm_print("\n");

    bool any = false;
    // Bounded both by the array size and by the end mark of the driver's table. The rows come from
    // si but the end from d, so d should be the unit's own driver.
    for (int blk = 0; blk < SOC_MAX_NUM_BLKS && d->block_info[blk].type >= 0; ++blk) {
        const pbmp_t &bm = si.block_bitmap[blk];
        if ((bm.pbits[0] | bm.pbits[1]) == 0) continue;
        // The first block with ports prints the label, later ones a line break with indentation.
        // If no block has ports, neither the label nor the closing newline appears.
        soc_cm_print(any ? "\n\t\t\t" : "\tblock bitmap\t");
        any = true;
        soc_cm_print("%d\t%s\t%s (%d ports)", blk, si.block_name[blk], _shr_pbmp_format(bm, text),
                     int(si.block_valid[blk]));
    }
    if (any) soc_cm_print("\n");

    soc_cm_print("\tfeatures\t");
    int shown = 0;
    for (int f = 0; f < soc_feature_count; ++f) {
        if (!soc_feature(unit, soc_feature_t(f))) continue;
        // Counts the features shown, not the feature numbers, so rows hold three names even when
        // disabled features lie between them.
        if (shown > 0 && shown % 3 == 0) soc_cm_print("\n\t\t\t");
        soc_cm_print("%s ", soc_feature_name[f]);
        ++shown;
    }
    soc_cm_print("\n");
}
