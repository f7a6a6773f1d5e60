// The spare sector pair of the sector cache (see flashDrv.h): whole-sector rewrites that a power
// cut leaves old or new, never erased or half programmed.
#include <cstring>

#include "bsp/flashDrv.h"
#include "host/os/clib.h"
#include "sal/shared/bitop.h"
#include "sal/shared/crc.h"
#include "sal/shared/byteorder.h"

namespace {

constexpr uint32_t kMagic = 0x51535052;  // "QSPR"
constexpr uint32_t kVersion = 1;
constexpr int kHeaderSize = 16;
constexpr int kRecordSize = 16;
// Offsets in a record.
constexpr int kRecSector = 0;
constexpr int kRecCrc = 4;
constexpr int kRecCommit = 8;
constexpr int kRecDone = 10;

struct Spare {
    flashSpareArea area;
    int attached;
    int next;  // record slot the next rewrite takes
};
Spare spare = {{-1, -1, nullptr}, 0, 0};

int slots() {
    return (flashDevSectorSize - kHeaderSize) / kRecordSize;
}

int recordOffset(int slot) {
    return kHeaderSize + slot * kRecordSize;
}

void header(uint8_t *h, const flashSpareArea &a) {
    _shr_put_be32(h, kMagic);
    _shr_put_be16(h + 4, uint16_t(a.copySector));
    _shr_put_be16(h + 6, uint16_t(a.markSector));
    _shr_put_be16(h + 8, uint16_t(~a.copySector));
    _shr_put_be16(h + 10, uint16_t(~a.markSector));
    _shr_put_be32(h + 12, kVersion);
}

bool headerMatches(const uint8_t *h, const flashSpareArea &a) {
    uint8_t want[kHeaderSize];
    header(want, a);
    return std::memcmp(h, want, kHeaderSize) == 0;
}

bool erased(const uint8_t *p, int n) {
    for (int i = 0; i < n; ++i)
        if (p[i] != 0xFF) return false;
    return true;
}

// A fresh mark sector: erased, then the header.
int formatMark(const flashSpareArea &a) {
    uint8_t h[kHeaderSize];
    header(h, a);
    if (flashCurOps->eraseSector(a.markSector) != 0) return -1;
    if (flashCurOps->write(a.markSector, reinterpret_cast<char *>(h), 0, kHeaderSize) != 0)
        return -1;
    spare.next = 0;
    return 0;
}

int programWord(int sector, int offset, uint16_t value) {
    uint8_t w[2];
    _shr_put_be16(w, value);
    return flashCurOps->write(sector, reinterpret_cast<char *>(w), offset, 2);
}

// Carries out the record at `rec` (slot `slot`) when it is committed and not done and the copy
// sector still holds what it names. `buf` holds one sector.
int finishRecord(const uint8_t *rec, int slot, char *buf) {
    const flashSpareArea &a = spare.area;
    uint16_t sector = _shr_get_be16(rec + kRecSector);
    uint16_t check = _shr_get_be16(rec + kRecSector + 2);
    if (_shr_get_be16(rec + kRecCommit) == 0xFFFF || _shr_get_be16(rec + kRecDone) != 0xFFFF)
        return 0;
    if (uint16_t(~sector) != check || sector >= flashSectorCount || a.covers == nullptr ||
        !a.covers(sector))
        return 0;
    int S = flashDevSectorSize;
    if (flashCurOps->read(a.copySector, buf, 0, S) != 0) return -1;
    // A copy that no longer matches was given up after its sector's rewrite failed.
    if (_shr_crc32(0, reinterpret_cast<uint8_t *>(buf), S) != _shr_get_be32(rec + kRecCrc))
        return 0;
    if (flashVerbose) vx::printf("flashSpare: sector %d restored from its copy\n", int(sector));
    if (flashCurOps->eraseSector(sector) != 0) return -1;
    if (flashCurOps->write(sector, buf, 0, S) != 0) return -1;
    return programWord(a.markSector, recordOffset(slot) + kRecDone, 0);
}

}  // namespace

int flashSpareAttach(const flashSpareArea *area, int create) {
    flashSpareDetach();
    if (area == nullptr || flashCurOps == nullptr) return -1;
    const flashSpareArea &a = *area;
    if (a.copySector < 0 || a.copySector >= flashSectorCount || a.markSector < 0 ||
        a.markSector >= flashSectorCount || a.copySector == a.markSector)
        return -1;
    flashChipHold hold;
    spare.area = a;
    if (create) {
        if (formatMark(a) != 0) return -1;
        spare.attached = 1;
        return 0;
    }
    int S = flashDevSectorSize;
    char *buf = static_cast<char *>(vx::malloc(size_t(S)));
    if (buf == nullptr) return -1;
    int rc = 0;
    auto *mark = reinterpret_cast<uint8_t *>(buf);
    if (flashCurOps->read(a.markSector, buf, 0, S) != 0) {
        rc = -1;
    } else if (!headerMatches(mark, a)) {
        rc = 1;
    } else {
        int used = 0;
        while (used < slots() && !erased(mark + recordOffset(used), kRecordSize)) ++used;
        spare.next = used;
        if (used > 0) {
            // Only the last record can be pending: each rewrite starts after the one before
            // it ended. Its bytes are kept before the buffer is reused for the copy.
            uint8_t rec[kRecordSize];
            std::memcpy(rec, mark + recordOffset(used - 1), kRecordSize);
            rc = finishRecord(rec, used - 1, buf);
        }
    }
    vx::free(buf);
    spare.attached = rc == 0;
    return rc;
}

void flashSpareDetach() {
    spare = {{-1, -1, nullptr}, 0, 0};
}

int flashSpareAttached() {
    return spare.attached;
}

int flashSpareRewrite(int sector, const char *data) {
    const flashSpareArea &a = spare.area;
    if (!spare.attached || a.covers == nullptr || sector == a.copySector ||
        sector == a.markSector || !a.covers(sector))
        return 1;
    flashChipHold hold;
    int S = flashDevSectorSize;
    // A mark sector erased behind the spare's back (a bank erase) gets its header again.
    uint8_t h[kHeaderSize];
    if (flashCurOps->read(a.markSector, reinterpret_cast<char *>(h), 0, kHeaderSize) != 0)
        return -1;
    if ((!headerMatches(h, a) || spare.next >= slots()) && formatMark(a) != 0) return -1;

    if (flashCurOps->eraseSector(a.copySector) != 0) return -1;
    if (flashCurOps->write(a.copySector, data, 0, S) != 0) return -1;
    int slot = spare.next++;
    int at = recordOffset(slot);
    uint8_t rec[8];
    _shr_put_be16(rec + kRecSector, uint16_t(sector));
    _shr_put_be16(rec + kRecSector + 2, uint16_t(~sector));
    _shr_put_be32(rec + kRecCrc, _shr_crc32(0, reinterpret_cast<const uint8_t *>(data), S));
    if (flashCurOps->write(a.markSector, reinterpret_cast<char *>(rec), at, sizeof rec) != 0)
        return -1;
    // The commit: from here a cut leaves the new contents to the next start.
    if (programWord(a.markSector, at + kRecCommit, 0) != 0) return -1;
    if (flashCurOps->eraseSector(sector) != 0) return -1;
    if (flashCurOps->write(sector, data, 0, S) != 0) return -1;
    return programWord(a.markSector, at + kRecDone, 0);
}
