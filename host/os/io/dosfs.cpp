// dosFs: FAT12 and FAT16 volumes with long names (VFAT) on a block device.
//
// The FAT of a mounted volume is kept in memory and written through to every FAT copy at the end
// of each operation, and a file's directory entry is brought up to date after every write, so the
// volume on the device is consistent between calls (a power cut loses at most the call under way).
// Each volume has one kernel mutex (delete-safe), held for the whole of a request: the block
// routines are firmware code that may pass the run token, so a host mutex would not do.
#include "host/os/io/dosfs.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "host/os/clib.h"
#include "host/os/io/fslib.h"
#include "host/os/internal/host_kernel.h"
#include "host/os/io/iosys.h"

namespace {

// Serves the I/O system's create, remove, open, close, read, write and ioctl calls from FAT
// structures on a block device. A request takes the volume's lock, walks its path through
// directory entries read by way of a one-sector cache, and works on a Node, which holds the first
// cluster and size and is shared by the descriptors open on one entry. File data moves sector by
// sector between the caller's buffer and the clusters found by following the in-memory FAT;
// changed FAT sectors collect in a dirty set until fatFlush writes them out. Functions whose names
// end in Locked expect the caller to hold the volume's lock. Mounting checks the boot sector,
// derives the layout, loads the FAT and registers the device; making a new volume writes those
// structures first and then mounts by the same route.
constexpr uint32_t kSecSize = 512;
constexpr uint32_t kEntSize = 32;
constexpr uint32_t kEntPerSec = kSecSize / kEntSize;
constexpr uint32_t kFat12Max = 4085;   // fewer clusters than this: FAT12
constexpr uint32_t kFat16Max = 65525;  // fewer than this: FAT16
constexpr size_t kMaxName = 255;

constexpr uint8_t ATTR_RDONLY = 0x01;
constexpr uint8_t ATTR_HIDDEN = 0x02;
constexpr uint8_t ATTR_SYSTEM = 0x04;
constexpr uint8_t ATTR_VOLUME = 0x08;
constexpr uint8_t ATTR_DIR = 0x10;
constexpr uint8_t ATTR_ARCHIVE = 0x20;
// The four bits together (0x0F) mark a piece of a long name. They include the volume bit, so a
// scan has to test for this combination before it tests for a volume label.
constexpr uint8_t ATTR_LFN = ATTR_RDONLY | ATTR_HIDDEN | ATTR_SYSTEM | ATTR_VOLUME;
// First byte of a freed entry. A short name that really begins with this byte is stored with 0x05
// there instead, which shortText and shortNameIs turn back.
constexpr uint8_t kDeleted = 0xE5;

// FAT fields are little-endian. Reading them byte by byte works on either host byte order and at
// odd addresses, which FAT12 entries need.
uint16_t get16(const uint8_t *p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t get32(const uint8_t *p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
// Stores the low 16 bits and drops the rest; put32 relies on that when it passes the whole value
// for the low half.
void put16(uint8_t *p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t *p, uint32_t v) {
    put16(p, v);
    put16(p + 2, v >> 16);
}

// Folds ASCII letters only, whatever the locale, so bytes from 0x80 up have to match exactly when
// names are compared.
char upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
bool sameName(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (upper(a[i]) != upper(b[i])) return false;
    return true;
}

// ---- date and time ------------------------------------------------------------------------------
DOS_DATE_TIME_HOOK dateTimeHook;

// Packs the current time into the two 16-bit FAT stamps; without a hook the result is 1980-01-01
// 00:00. For example 2024-03-15 13:45:30 gives the date 44<<9 | 3<<5 | 15 = 0x586F and the time
// 13<<11 | 45<<5 | 15 = 0x6DAF.
void stampNow(uint16_t &date, uint16_t &time) {
    DOS_DATE_TIME dt{1980, 1, 1, 0, 0, 0};
    if (dateTimeHook != nullptr) dateTimeHook(&dt);
    // The year has seven bits counted from 1980, hence 2107 as the last. Clamping this and the
    // fields below keeps a bad value from the hook from spilling into the neighbouring field.
    int year = std::clamp(dt.dosdt_year, 1980, 2107);
    date = static_cast<uint16_t>((year - 1980) << 9 | std::clamp(dt.dosdt_month, 1, 12) << 5 |
                                 std::clamp(dt.dosdt_day, 1, 31));
    // Seconds are kept in steps of two, so an odd second is lost.
    time = static_cast<uint16_t>(std::clamp(dt.dosdt_hour, 0, 23) << 11 |
                                 std::clamp(dt.dosdt_minute, 0, 59) << 5 |
                                 std::clamp(dt.dosdt_second, 0, 59) / 2);
}

// Days from 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the very end of a year.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 +
    // 135080 is 719468, so the result is 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Unpacks the two stamps with no time zone applied. Month and day are clamped because an entry
// without a stamp holds zeros: 0 and 0 give 1980-01-01, which is 315532800.
int64_t fatToEpoch(uint16_t date, uint16_t time) {
    unsigned month = std::clamp<unsigned>(date >> 5 & 0xF, 1, 12);
    unsigned day = std::clamp<unsigned>(date & 0x1F, 1, 31);
    int64_t days = daysFromCivil(1980 + (date >> 9), month, day);
    return days * 86400 + (time >> 11) * 3600 + (time >> 5 & 0x3F) * 60 + (time & 0x1F) * 2;
}

// ---- volumes, nodes and open files --------------------------------------------------------------
struct Node;

// One directory entry as found: its short entry and the long name that precedes it.
struct Item {
    uint32_t idx = 0;       // index of the short entry in its directory
    uint32_t firstIdx = 0;  // index of its first long-name entry (idx when it has none)
    std::string name;       // the long name when valid, else the short one
    bool longName = false;  // name is the long one
    // A copy of the 32 bytes on the device. It goes stale once the entry is rewritten, and the
    // accessors below read from this copy.
    uint8_t raw[kEntSize] = {};
    uint8_t attr() const { return raw[11]; }
    bool isDir() const { return (raw[11] & ATTR_DIR) != 0; }
    uint32_t cluster() const { return get16(raw + 26); }
    uint32_t size() const { return get32(raw + 28); }
};

}  // namespace

struct dos_vol {
    DEV_HDR hdr;  // first: the I/O system's view of the volume
    BLK_DEV *blk = nullptr;
    SEM_ID lock = nullptr;
    bool mounted = false;
    // Descriptors open on this volume. A reformat refuses to run with more than one, and an
    // unmount keeps the record while there are some.
    int openFiles = 0;

    uint32_t secPerClus = 1, reserved = 1, nFats = 2, rootEntries = 0, totalSecs = 0;
    // Cluster numbers run from 2 to nClusters + 1, because the first two FAT entries stand for no
    // cluster.
    uint32_t fatSecs = 0, rootStart = 0, rootSecs = 0, dataStart = 0, nClusters = 0;
    int fatBits = 12;
    std::vector<uint8_t> fat;     // the first FAT copy, as on the device
    std::set<uint32_t> fatDirty;  // sectors of the FAT to write out
    // Where the next search for a free cluster starts; it has to stay within the valid cluster
    // numbers.
    uint32_t allocHint = 2;

    // UINT32_MAX means the cache holds nothing usable.
    uint32_t cachedSec = UINT32_MAX;  // one sector of directory data
    uint8_t cache[kSecSize] = {};

    // Keyed by directory cluster and entry index. The pointers are weak, so the descriptors alone
    // keep a Node alive and an expired pointer means the entry is not open.
    std::map<std::pair<uint32_t, uint32_t>, std::weak_ptr<Node>> nodes;  // open entries

    uint32_t clusBytes() const { return secPerClus * kSecSize; }
    uint32_t eoc() const { return fatBits == 12 ? 0xFFF : 0xFFFF; }
    // A whole range of values ends a chain (0xFF8 to 0xFFF on FAT12), and volumes written
    // elsewhere may use any of them; eoc gives the one written here.
    bool isEoc(uint32_t v) const { return v >= (fatBits == 12 ? 0xFF8u : 0xFFF8u); }
};

namespace {

// An open file or directory: shared by every descriptor that has it open. Root: dirClus 0 and
// idx UINT32_MAX.
struct Node {
    dos_vol *vol = nullptr;
    uint32_t dirClus = 0;  // the directory holding its entry (0: the root directory)
    uint32_t idx = 0;      // its short entry's index there
    bool isDir = false;
    bool readOnly = false;
    // 0 while the file has no cluster yet; chainAt fills it in on the first write.
    uint32_t firstClus = 0;
    uint32_t size = 0;
    // The last cluster of its chain looked up and its index there (0: none), where the next
    // look-up at or past it starts: a chain only grows at its end until it is freed.
    uint32_t hintClus = 0, hintIndex = 0;
    // The root has no directory entry of its own, so code that reads or stores an entry has to
    // test for it first.
    bool isRoot() const { return idx == UINT32_MAX; }
};

struct FileDesc {
    std::shared_ptr<Node> node;
    // May lie past the end of the file: a read there returns 0, and a write fills the gap with
    // zeros.
    uint32_t pos = 0;
    int flags = 0;
};

std::mutex volsLock;  // the volume list and the open-file count
std::vector<dos_vol *> volumes;
// ERROR until dosFsInit has installed the driver.
int drvNum = ERROR;
int maxOpen = 20;
// Counted over all volumes together, against maxOpen.
int openTotal = 0;
unsigned mkfsOptions = DOS_OPT_LONGNAMES;

// Holds the volume's mutex for a scope, so the many early returns of a request give it back too.
class VolLock {
  public:
    explicit VolLock(dos_vol *v) : v_(v) { semTake(v_->lock, WAIT_FOREVER); }
    ~VolLock() {
        host::NoUnwindScope inDestructor;
        semGive(v_->lock);
    }
    VolLock(const VolLock &) = delete;
    VolLock &operator=(const VolLock &) = delete;

  private:
    dos_vol *v_;
};

// Sets errno and yields ERROR, so an error can be returned in one expression.
int fail(int e) {
    errno = e;
    return ERROR;
}

// ---- sectors and the FAT ------------------------------------------------------------------------
bool readSecs(dos_vol *v, uint32_t sec, uint32_t n, uint8_t *buf) {
    // A range that ends past the device's last block is refused before the driver is called.
    if (sec + n > v->blk->bd_nBlocks) return false;
    return v->blk->bd_blkRd(v->blk, static_cast<int>(sec), static_cast<int>(n),
                            reinterpret_cast<char *>(buf)) == OK;
}

bool writeSecs(dos_vol *v, uint32_t sec, uint32_t n, const uint8_t *buf) {
    if (sec + n > v->blk->bd_nBlocks) return false;
    // The write may replace the sector held in the directory cache, so the cached copy is dropped
    // and the next look-up reads it again.
    if (v->cachedSec >= sec && v->cachedSec < sec + n) v->cachedSec = UINT32_MAX;
    std::vector<uint8_t> copy(buf, buf + n * kSecSize);  // the routine takes a writable buffer
    return v->blk->bd_blkWrt(v->blk, static_cast<int>(sec), static_cast<int>(n),
                             reinterpret_cast<char *>(copy.data())) == OK;
}

// Returns the volume's single cache buffer loaded with the sector, or null when the read fails.
// The pointer is good only until another sector is asked for or the cache is dropped.
uint8_t *cachedSector(dos_vol *v, uint32_t sec) {
    if (v->cachedSec != sec) {
        if (!readSecs(v, sec, 1, v->cache)) {
            // The failed read may have overwritten part of the buffer, so it no longer stands for
            // the sector it held before.
            v->cachedSec = UINT32_MAX;
            return nullptr;
        }
        v->cachedSec = sec;
    }
    return v->cache;
}

// Returns the link of cluster n, which the caller must have checked. FAT12 packs two entries into
// three bytes, so entry n starts at byte n * 3 / 2. With bytes 3 to 5 holding 03 40 00, cluster 2
// reads 0x4003 and keeps the low 12 bits, 3; cluster 3 reads 0x0040 from byte 4 and keeps the high
// 12 bits, 4.
uint32_t fatGet(const dos_vol *v, uint32_t n) {
    if (v->fatBits == 16) return get16(&v->fat[n * 2]);
    uint32_t off = n + n / 2;
    uint32_t w = get16(&v->fat[off]);
    return (n & 1) ? w >> 4 : w & 0xFFF;
}

// Changes the copy in memory only; the caller has to call fatFlush before its operation ends.
void fatSet(dos_vol *v, uint32_t n, uint32_t value) {
    uint32_t off;
    if (v->fatBits == 16) {
        off = n * 2;
        put16(&v->fat[off], value);
    } else {
        off = n + n / 2;
        uint32_t w = get16(&v->fat[off]);
        // Four bits of the two bytes belong to the neighbouring entry and are kept.
        w = (n & 1) ? (w & 0x000F) | (value & 0xFFF) << 4 : (w & 0xF000) | (value & 0xFFF);
        put16(&v->fat[off], w);
    }
    // A FAT12 entry can straddle two sectors, so the sectors of both its bytes are marked: cluster
    // 341 starts at byte 511 and ends in byte 512.
    v->fatDirty.insert(off / kSecSize);
    v->fatDirty.insert((off + 1) / kSecSize);
}

// Writes each changed sector to all FAT copies. It carries on after a failed write, so the other
// copies still get the new contents, and the result is true only if all the writes succeeded.
bool fatFlush(dos_vol *v) {
    bool ok = true;
    for (uint32_t s : v->fatDirty) {
        if (s >= v->fatSecs) continue;
        for (uint32_t copy = 0; copy < v->nFats; ++copy)
            ok = writeSecs(v, v->reserved + copy * v->fatSecs + s, 1, &v->fat[s * kSecSize]) && ok;
    }
    v->fatDirty.clear();
    return ok;
}

// Refuses 0 (free) and 1 as well as numbers past the volume, so a damaged link is caught before it
// is used as an index or a sector.
bool validCluster(const dos_vol *v, uint32_t c) {
    return c >= 2 && c < v->nClusters + 2;
}

// The data area begins with cluster 2, hence the subtraction; c must have passed validCluster.
uint32_t clusterSec(const dos_vol *v, uint32_t c) {
    return v->dataStart + (c - 2) * v->secPerClus;
}

// A free cluster marked as the end of a chain (0 when the volume is full).
uint32_t allocCluster(dos_vol *v) {
    for (uint32_t i = 0; i < v->nClusters; ++i) {
        // Goes once round all clusters from the hint on. With 10 clusters (2 to 11) and the hint
        // at 9 it tries 9, 10, 11, 2, 3 and so on to 8.
        uint32_t c = 2 + (v->allocHint - 2 + i) % v->nClusters;
        if (fatGet(v, c) == 0) {
            // Marked as used at once, so a second call before the caller has linked this cluster
            // cannot hand it out again.
            fatSet(v, c, v->eoc());
            v->allocHint = c + 1 >= v->nClusters + 2 ? 2 : c + 1;
            return c;
        }
    }
    return 0;
}

// Frees a chain in memory; the caller flushes. A first cluster of 0, an empty file, frees nothing.
// The guard bounds the walk on a damaged chain.
void freeChain(dos_vol *v, uint32_t c) {
    for (uint32_t guard = 0; validCluster(v, c) && guard <= v->nClusters; ++guard) {
        // The link has to be read before the entry is cleared, or the rest of the chain would be
        // lost.
        uint32_t next = fatGet(v, c);
        fatSet(v, c, 0);
        if (v->isEoc(next)) break;
        c = next;
    }
}

// Looks at every entry of the FAT, so its cost grows with the volume.
uint32_t freeClusters(const dos_vol *v) {
    uint32_t n = 0;
    for (uint32_t c = 2; c < v->nClusters + 2; ++c)
        if (fatGet(v, c) == 0) ++n;
    return n;
}

// A cluster that becomes part of a directory has to be cleared first: a zero first byte ends the
// directory, while old data would be taken for entries.
bool zeroCluster(dos_vol *v, uint32_t c) {
    std::vector<uint8_t> zero(v->clusBytes(), 0);
    return writeSecs(v, clusterSec(v, c), v->secPerClus, zero.data());
}

// The cluster n links after c in its chain, extending the chain when `grow` (0 when there is
// none or no room).
uint32_t chainStep(dos_vol *v, uint32_t c, uint32_t n, bool grow) {
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t next = fatGet(v, c);
        // A link that is no valid cluster, such as 0, counts as the end of the chain too, and
        // growing replaces it.
        if (v->isEoc(next) || !validCluster(v, next)) {
            if (!grow) return 0;
            next = allocCluster(v);
            if (next == 0) return 0;
            // allocCluster has already marked the new cluster as an end, so the chain is properly
            // ended again as soon as this link is set.
            fatSet(v, c, next);
        }
        c = next;
    }
    return c;
}

// The n-th cluster of a chain, extending it when `grow` (0 when there is none or no room). No
// chain holds more clusters than the volume: one that runs on past that count loops, and ends
// there.
uint32_t chainAt(dos_vol *v, uint32_t &first, uint32_t n, bool grow) {
    if (n >= v->nClusters) return 0;
    // `first` is a reference: an empty file gets its first cluster here, and the caller has to
    // store it in the directory entry afterwards.
    if (first == 0) {
        if (!grow) return 0;
        first = allocCluster(v);
        if (first == 0) return 0;
    }
    return chainStep(v, first, n, grow);
}

// ---- directories --------------------------------------------------------------------------------
// The sector holding entry `idx` of a directory (0 when past its end).
uint32_t entrySector(dos_vol *v, uint32_t dirClus, uint32_t idx) {
    // The root directory is a fixed run of sectors before the data area and cannot grow. A
    // subdirectory is a cluster chain like a file. Sector 0 holds the boot sector, so 0 is free to
    // mean failure.
    if (dirClus == 0) {
        if (idx >= v->rootEntries) return 0;
        return v->rootStart + idx / kEntPerSec;
    }
    // With 4 sectors per cluster there are 64 entries in each. Entry 90 is then one link down the
    // chain, entry 26 of that cluster, in its second sector (26 / 16 = 1).
    uint32_t perClus = v->clusBytes() / kEntSize;
    uint32_t first = dirClus;
    // chainAt gives 0 once the index passes the volume's cluster count, which also ends the scan
    // of a directory whose chain loops.
    uint32_t c = chainAt(v, first, idx / perClus, false);
    if (c == 0) return 0;
    return clusterSec(v, c) + (idx % perClus) / kEntPerSec;
}

// Copies the entry out, so the caller's bytes outlive the next change of the cached sector. False
// means past the end of the directory or unreadable.
bool entryRead(dos_vol *v, uint32_t dirClus, uint32_t idx, uint8_t *out) {
    uint32_t sec = entrySector(v, dirClus, idx);
    if (sec == 0) return false;
    const uint8_t *p = cachedSector(v, sec);
    if (p == nullptr) return false;
    std::memcpy(out, p + (idx % kEntPerSec) * kEntSize, kEntSize);
    return true;
}

bool entryWrite(dos_vol *v, uint32_t dirClus, uint32_t idx, const uint8_t *in) {
    uint32_t sec = entrySector(v, dirClus, idx);
    if (sec == 0) return false;
    uint8_t *p = cachedSector(v, sec);
    if (p == nullptr) return false;
    // The change is made in a copy: writeSecs drops the cached sector, and the cache should take
    // the new contents only after the device has accepted them.
    uint8_t buf[kSecSize];
    std::memcpy(buf, p, kSecSize);
    std::memcpy(buf + (idx % kEntPerSec) * kEntSize, in, kEntSize);
    if (!writeSecs(v, sec, 1, buf)) return false;
    std::memcpy(v->cache, buf, kSecSize);
    v->cachedSec = sec;
    return true;
}

// Rotates the sum right by one bit and adds the next of the 11 name bytes, modulo 256. Each piece
// of a long name carries the sum of its short name. If the short entry was since replaced by
// something that knows no long names, the sums differ and dirScan ignores the pieces.
uint8_t lfnChecksum(const uint8_t *shortName) {
    uint8_t sum = 0;
    for (int i = 0; i < 11; ++i)
        sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + shortName[i]);
    return sum;
}

std::string shortText(const uint8_t *raw) {
    // Put together in place, without the blanks that pad either part: every directory scan
    // names each entry so, and at most 12 characters need no allocation.
    int baseLen = 8, extLen = 3;
    while (baseLen > 0 && raw[baseLen - 1] == ' ') --baseLen;
    while (extLen > 0 && raw[8 + extLen - 1] == ' ') --extLen;
    // Two bits in byte 12 say that the base (0x08) or the extension (0x10) is to be shown in lower
    // case: "README  TXT" with both set gives "readme.txt".
    auto put = [](uint8_t c, bool lower) {
        return static_cast<char>(lower && c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    char text[12];
    int n = 0;
    for (int i = 0; i < baseLen; ++i) text[n++] = put(raw[i], (raw[12] & 0x08) != 0);
    if (baseLen > 0 && raw[0] == 0x05) text[0] = static_cast<char>(0xE5);
    if (extLen > 0) {
        text[n++] = '.';
        for (int i = 0; i < extLen; ++i) text[n++] = put(raw[8 + i], (raw[12] & 0x10) != 0);
    }
    return std::string(text, static_cast<size_t>(n));
}

// Whether shortText(raw) is `name` but for case (as sameName compares them), without putting the
// text together: a look-up compares every entry of the directory so.
bool shortNameIs(const uint8_t *raw, const std::string &name) {
    int baseLen = 8, extLen = 3;
    while (baseLen > 0 && raw[baseLen - 1] == ' ') --baseLen;
    while (extLen > 0 && raw[8 + extLen - 1] == ' ') --extLen;
    // The length counts the dot only when there is an extension: "README  TXT" has 6 + 1 + 3 = 10.
    // Comparing lengths first also makes the indexing of `name` below stay in range.
    const size_t len = static_cast<size_t>(baseLen + (extLen > 0 ? 1 + extLen : 0));
    if (len != name.size()) return false;
    // The case flags only turn A to Z to lower case, which the comparison folds back.
    for (int i = 0; i < baseLen; ++i) {
        char c = i == 0 && raw[0] == 0x05 ? static_cast<char>(0xE5) : static_cast<char>(raw[i]);
        if (upper(c) != upper(name[static_cast<size_t>(i)])) return false;
    }
    if (extLen == 0) return true;
    if (name[static_cast<size_t>(baseLen)] != '.') return false;
    for (int i = 0; i < extLen; ++i)
        if (upper(static_cast<char>(raw[8 + i])) !=
            upper(name[static_cast<size_t>(baseLen + 1 + i)]))
            return false;
    return true;
}

// Where the 13 two-byte characters of a long-name piece lie: five, six and two of them, with gaps
// for the attribute, type and checksum bytes and the cluster field.
const int kLfnOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Calls fn(item) for every entry in use (volume labels left out) from index `from` on until it
// returns true; returns whether it did. `endIdx` gets the index of the end-of-directory mark (or
// the capacity). The entries before `from` are read only for the end mark and the long-name
// entries' sequence: their names are not put together. Without `shortNames` an entry without a
// long name comes with no name (the caller looks at its short one).
template <class F>
bool dirScan(dos_vol *v, uint32_t dirClus, F fn, uint32_t *endIdx = nullptr, uint32_t from = 0,
             bool shortNames = true) {
    // Collects the characters of the long name under way. Its pieces come last part first,
    // directly before the short entry they belong to.
    std::vector<uint16_t> lfn;
    int lfnNext = 0;  // the next sequence number expected, 0 when none is under way
    uint8_t lfnSum = 0;
    uint32_t lfnFirst = 0;
    for (uint32_t idx = 0;; ++idx) {
        Item it;
        // A directory filled to its last entry has no end mark, so running out of entries ends the
        // scan as well.
        if (!entryRead(v, dirClus, idx, it.raw)) {
            if (endIdx) *endIdx = idx;
            return false;
        }
        uint8_t b0 = it.raw[0];
        if (b0 == 0) {
            if (endIdx) *endIdx = idx;
            return false;
        }
        // A freed entry between the pieces breaks the sequence, so the pieces seen so far belong
        // to nothing.
        if (b0 == kDeleted) {
            lfnNext = 0;
            continue;
        }
        if ((it.attr() & 0x3F) == ATTR_LFN) {
            int ord = b0 & 0x1F;
            // This bit marks the final piece of a name, which is stored first; its number tells
            // how many pieces follow and so sizes the buffer.
            if (b0 & 0x40) {
                lfn.assign(static_cast<size_t>(ord) * 13, 0xFFFF);
                lfnNext = ord;
                lfnSum = it.raw[13];
                lfnFirst = idx;
            }
            // Pieces must count down without a gap and share one checksum. This check also keeps
            // the index below in range, since `ord` can then not exceed the number that sized the
            // buffer.
            if (lfnNext == 0 || ord != lfnNext || it.raw[13] != lfnSum || ord == 0) {
                lfnNext = 0;
                continue;
            }
            for (int k = 0; k < 13; ++k)
                lfn[static_cast<size_t>(ord - 1) * 13 + static_cast<size_t>(k)] =
                    get16(it.raw + kLfnOffsets[k]);
            lfnNext = ord - 1;
            if (lfnNext == 0) lfnNext = -1;  // complete: the short entry must follow
            continue;
        }
        // Reached only by entries that are not long-name pieces, so the volume bit here really
        // means a label.
        if (it.attr() & ATTR_VOLUME) {
            lfnNext = 0;
            continue;
        }
        if (idx < from) {
            lfnNext = 0;
            continue;
        }
        it.idx = idx;
        it.firstIdx = idx;
        // The long name counts only if all its pieces were seen and they were made for this very
        // short name; otherwise the entry goes by its short name.
        if (lfnNext == -1 && lfnChecksum(it.raw) == lfnSum) {
            for (uint16_t ch : lfn) {
                // A name that fills its last piece exactly has no terminator, so the end of the
                // buffer ends it too.
                if (ch == 0 || ch == 0xFFFF) break;
                // Names are handled with one byte per character; a character above 0xFF shows as
                // '?'.
                it.name += ch < 0x100 ? static_cast<char>(ch) : '?';
            }
            // Lets entryDelete free the pieces together with the short entry.
            it.firstIdx = lfnFirst;
        }
        it.longName = !it.name.empty();
        if (!it.longName && shortNames) it.name = shortText(it.raw);
        lfnNext = 0;
        if (fn(it)) return true;
    }
}

bool dirFind(dos_vol *v, uint32_t dirClus, const std::string &name, Item &out) {
    return dirScan(
        v, dirClus,
        [&](const Item &it) {
            // An entry answers to its long name and to its short one, either way without regard to
            // case.
            if (!(it.longName && sameName(it.name, name)) && !shortNameIs(it.raw, name))
                return false;
            out = it;
            // The scan ran without short names, so the name is put together for the one entry that
            // matched.
            if (!out.longName) out.name = shortText(out.raw);
            return true;
        },
        nullptr, 0, false);
}

// Splits a path into components ("" and "." dropped).
std::vector<std::string> components(const char *path) {
    std::vector<std::string> parts;
    std::string cur;
    for (const char *p = path;; ++p) {
        // Both kinds of slash separate components. ".." stays in the list and is resolved by the
        // walk: "/a//b/../c" gives a, b, "..", c.
        if (*p == 0 || *p == '/' || *p == '\\') {
            if (!cur.empty() && cur != ".") parts.push_back(cur);
            cur.clear();
            if (*p == 0) break;
        } else {
            cur += *p;
        }
    }
    return parts;
}

// Walks to the directory that holds the last component. `leaf` is empty for the root itself.
int walkParent(dos_vol *v, const char *path, uint32_t &parent, std::string &leaf) {
    std::vector<std::string> parts = components(path);
    parent = 0;
    leaf.clear();
    if (parts.empty()) return OK;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        // The root directory has no ".." entry, so going up from it stays there.
        if (parts[i] == ".." && parent == 0) continue;
        Item it;
        if (!dirFind(v, parent, parts[i], it)) return fail(ENOENT);
        if (!it.isDir()) return fail(ENOTDIR);
        // A ".." entry holds cluster 0 when the parent is the root, which is just how `parent`
        // names the root.
        parent = it.cluster();
    }
    // The last component is not looked up, so a caller that creates an entry can use the walk too.
    leaf = parts.back();
    if (leaf == ".." && parent == 0) leaf.clear();
    if (leaf.size() > kMaxName) return fail(ENAMETOOLONG);
    return OK;
}

bool validLongName(const std::string &name) {
    if (name.empty() || name.size() > kMaxName || name == "." || name == "..") return false;
    for (char c : name) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("\\/:*?\"<>|", c) != nullptr) return false;
    }
    // Windows strips blanks and dots from the end of a name when it opens a file, so it could not
    // reach such an entry.
    return name.back() != ' ' && name.back() != '.';
}

// The 8.3 form of a name: `exact` when the name is that form already (no long name needed),
// `lossy` when characters were dropped or replaced.
void basisName(const std::string &name, uint8_t out[11], bool &exact, bool &lossy) {
    std::memset(out, ' ', 11);
    lossy = false;
    // The last dot separates the extension. "my.long.txt" gives the base "my.long", stored as
    // MYLONG, and the extension TXT; it is lossy because the inner dot is dropped.
    size_t dot = name.rfind('.');
    if (dot == 0) dot = std::string::npos;  // a leading dot starts no extension
    std::string base = name.substr(0, dot),
                ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    auto conv = [&](const std::string &in, uint8_t *dst, size_t max) {
        size_t n = 0;
        for (char c : in) {
            if (c == ' ' || c == '.') {
                lossy = true;
                continue;
            }
            if (n == max) {
                lossy = true;
                break;
            }
            unsigned char u = static_cast<unsigned char>(upper(c));
            if (u >= 0x80 || std::strchr("+,;=[]", u) != nullptr) {
                u = '_';
                lossy = true;
            }
            dst[n++] = u;
        }
        return n;
    };
    size_t nb = conv(base, out, 8);
    conv(ext, out + 8, 3);
    if (nb == 0) {
        out[0] = '_';
        lossy = true;
    }
    if (out[0] == kDeleted) out[0] = 0x05;
    // A change of case alone is not lossy but does not make the name exact either: "ReadMe.txt"
    // fits as README.TXT without a numeric tail, yet needs a long name to keep its spelling.
    exact = !lossy && shortText(out) == name;
}

bool shortInUse(dos_vol *v, uint32_t dirClus, const uint8_t *sn) {
    // Compares the stored 11 bytes, not the shown name, so it also finds short names that stand
    // behind long ones.
    return dirScan(v, dirClus, [&](const Item &it) { return std::memcmp(it.raw, sn, 11) == 0; });
}

// A unique short name for `name` in the directory; false when none is left.
bool makeShortName(dos_vol *v, uint32_t dirClus, const std::string &name, uint8_t sn[11],
                   bool &needLong) {
    bool exact, lossy;
    basisName(name, sn, exact, lossy);
    needLong = !exact;
    // A lossy form goes on to the numbered names even if it is free, so it does not pass for the
    // real name.
    if (!lossy && !shortInUse(v, dirClus, sn)) return true;
    size_t baseLen = 8;
    while (baseLen > 0 && sn[baseLen - 1] == ' ') --baseLen;
    // Tries ~1, ~2 and so on, each with a scan of the directory. The largest tail, ~999999, has 7
    // characters and leaves room for one of the base.
    for (int n = 1; n < 1000000; ++n) {
        char tail[9];
        int tl = std::snprintf(tail, sizeof tail, "~%d", n);
        uint8_t cand[11];
        std::memcpy(cand, sn, 11);
        // The tail takes its room from the base: LONGFILE gives LONGFI~1, and from the tenth on
        // LONGF~10. A short base is kept whole, so AB gives AB~1.
        size_t keep = std::min(baseLen, static_cast<size_t>(8 - tl));
        std::memset(cand + keep, ' ', 8 - keep);
        std::memcpy(cand + keep, tail, static_cast<size_t>(tl));
        if (!shortInUse(v, dirClus, cand)) {
            std::memcpy(sn, cand, 11);
            // The numbered short name no longer spells the requested one, so the long name has to
            // be written.
            needLong = true;
            return true;
        }
    }
    return false;
}

// Finds `count` free entries in a row, growing a subdirectory when needed; the first index or
// UINT32_MAX with errno set.
uint32_t findFreeRun(dos_vol *v, uint32_t dirClus, uint32_t count) {
    // The entries must be consecutive, because the pieces of a long name have to stand directly
    // before their short entry.
    uint32_t run = 0, start = 0;
    for (uint32_t idx = 0;; ++idx) {
        uint8_t raw[kEntSize];
        if (!entryRead(v, dirClus, idx, raw)) {
            // The root directory has a fixed size and cannot grow.
            if (dirClus == 0) {
                errno = ENOSPC;
                return UINT32_MAX;
            }
            uint32_t first = dirClus;
            uint32_t perClus = v->clusBytes() / kEntSize;
            uint32_t c = chainAt(v, first, idx / perClus, true);
            // A link in the chain alone is not enough: without clearing, whatever the cluster held
            // before would be read as entries.
            if (c == 0 || !zeroCluster(v, c)) {
                errno = ENOSPC;
                return UINT32_MAX;
            }
            --idx;  // read the new (empty) entry again
            continue;
        }
        // Entries from the end mark on are as usable as freed ones, and a run may continue from
        // one cluster into the next.
        if (raw[0] == 0 || raw[0] == kDeleted) {
            if (run == 0) start = idx;
            if (++run == count) return start;
        } else {
            run = 0;
        }
    }
}

// Writes a new entry (long name entries, then the short one) with the given short entry body.
int entryCreate(dos_vol *v, uint32_t dirClus, const std::string &name, uint8_t raw[kEntSize],
                uint32_t *idxOut) {
    if (!validLongName(name)) return fail(EINVAL);
    bool needLong = false;
    if (!makeShortName(v, dirClus, name, raw, needLong)) return fail(EEXIST);
    raw[12] = 0;
    // Rounds up to whole pieces of 13 characters: 13 characters need one, 14 need two. The short
    // entry takes one more slot.
    uint32_t nLong = needLong ? static_cast<uint32_t>((name.size() + 12) / 13) : 0;
    uint32_t start = findFreeRun(v, dirClus, nLong + 1);
    if (start == UINT32_MAX) return ERROR;
    // Taken after makeShortName has settled the short name, since each piece must carry the sum of
    // the final 11 bytes.
    uint8_t sum = lfnChecksum(raw);
    for (uint32_t k = 0; k < nLong; ++k) {
        uint32_t ord = nLong - k;  // physically first: the last piece
        uint8_t e[kEntSize] = {};
        e[0] = static_cast<uint8_t>(ord | (k == 0 ? 0x40 : 0));
        e[11] = ATTR_LFN;
        e[13] = sum;
        for (int j = 0; j < 13; ++j) {
            // For a name of 20 characters piece 2 is written first: positions 13 to 19 hold
            // characters, 20 the terminating zero and 21 to 25 the filler 0xFFFF.
            size_t pos = (ord - 1) * 13 + static_cast<size_t>(j);
            uint16_t ch = pos < name.size() ? static_cast<unsigned char>(name[pos])
                                            : (pos == name.size() ? 0x0000 : 0xFFFF);
            put16(e + kLfnOffsets[j], ch);
        }
        if (!entryWrite(v, dirClus, start + k, e)) return fail(EIO);
    }
    // The short entry goes last. Until it is there, a scan meets only pieces that lead to no entry
    // and passes over them.
    if (!entryWrite(v, dirClus, start + nLong, raw)) return fail(EIO);
    if (idxOut) *idxOut = start + nLong;
    return OK;
}

// Frees the long-name pieces along with the short entry. The clusters of the entry are left to the
// caller.
int entryDelete(dos_vol *v, uint32_t dirClus, const Item &it) {
    for (uint32_t i = it.firstIdx; i <= it.idx; ++i) {
        uint8_t raw[kEntSize];
        if (!entryRead(v, dirClus, i, raw)) return fail(EIO);
        raw[0] = kDeleted;
        if (!entryWrite(v, dirClus, i, raw)) return fail(EIO);
    }
    return OK;
}

// Builds an entry with everything but the name, which the caller or entryCreate fills in. The size
// stays 0, and creation, access and modification all get the same stamp.
void newEntryBody(uint8_t raw[kEntSize], uint8_t attr, uint32_t cluster) {
    std::memset(raw, 0, kEntSize);
    raw[11] = attr;
    uint16_t d, t;
    stampNow(d, t);
    put16(raw + 14, t);
    put16(raw + 16, d);
    put16(raw + 18, d);
    put16(raw + 22, t);
    put16(raw + 24, d);
    put16(raw + 26, cluster);
}

// An entry other than the two standard ones stops the scan, and that makes the directory not
// empty.
bool dirEmpty(dos_vol *v, uint32_t dirClus) {
    return !dirScan(v, dirClus, [](const Item &it) {
        std::string n = shortText(it.raw);
        return n != "." && n != "..";
    });
}

// Whether directory `c` is `ancestor` or lies below it.
bool isInside(dos_vol *v, uint32_t c, uint32_t ancestor) {
    // Climbs through the ".." entries until it meets `ancestor` or the root, cluster 0. The guard
    // ends the climb when damaged entries point in a circle.
    for (uint32_t guard = 0; guard <= v->nClusters; ++guard) {
        if (c == ancestor) return true;
        if (c == 0) return false;
        Item up;
        if (!dirFind(v, c, "..", up)) return false;
        c = up.cluster();
    }
    return false;
}

// ---- nodes --------------------------------------------------------------------------------------
std::shared_ptr<Node> nodeFor(dos_vol *v, uint32_t dirClus, const Item *it) {
    // One Node per open entry lets every descriptor see a size or first cluster changed through
    // another. The root has no entry and uses the key (0, UINT32_MAX).
    auto key = it ? std::make_pair(dirClus, it->idx) : std::make_pair(0u, UINT32_MAX);
    auto found = v->nodes.find(key);
    if (found != v->nodes.end()) {
        // The weak pointer may have expired; then a fresh Node is made and takes over the key.
        if (auto n = found->second.lock()) return n;
    }
    auto n = std::make_shared<Node>();
    n->vol = v;
    n->dirClus = dirClus;
    if (it) {
        n->idx = it->idx;
        n->isDir = it->isDir();
        n->readOnly = (it->attr() & ATTR_RDONLY) != 0;
        n->firstClus = it->cluster();
        // The size field of a directory entry is not used; the length of a directory follows from
        // its chain.
        n->size = it->isDir() ? 0 : it->size();
    } else {
        n->idx = UINT32_MAX;
        n->isDir = true;
    }
    v->nodes[key] = n;
    return n;
}

// Remove and rmdir ask this before they free clusters that an open descriptor would go on using.
bool nodeOpen(dos_vol *v, uint32_t dirClus, uint32_t idx) {
    auto found = v->nodes.find(std::make_pair(dirClus, idx));
    return found != v->nodes.end() && !found->second.expired();
}

// Brings the node's directory entry up to date (size, first cluster, modification stamp).
bool nodeStore(Node *n, bool touch) {
    if (n->isRoot()) return true;
    dos_vol *v = n->vol;
    uint8_t raw[kEntSize];
    // The entry is read again and changed in place, so that the name, the creation stamp and the
    // other attributes are kept.
    if (!entryRead(v, n->dirClus, n->idx, raw)) return false;
    put16(raw + 26, n->firstClus);
    if (!n->isDir) put32(raw + 28, n->size);
    if (touch) {
        uint16_t d, t;
        stampNow(d, t);
        put16(raw + 22, t);
        put16(raw + 24, d);
        put16(raw + 18, d);
        raw[11] |= ATTR_ARCHIVE;
    }
    return entryWrite(v, n->dirClus, n->idx, raw);
}

int truncateNode(Node *n) {
    freeChain(n->vol, n->firstClus);
    n->firstClus = 0;
    // The remembered cluster has just been freed and may soon belong to another file, so the next
    // look-up has to start from the first cluster.
    n->hintClus = 0;
    n->size = 0;
    bool ok = fatFlush(n->vol);
    return nodeStore(n, true) && ok ? OK : fail(EIO);
}

// ---- file transfer ------------------------------------------------------------------------------
// The file's n-th cluster, walked from the last one looked up when that comes no later, so that
// a file read or written in order costs one step per cluster, not a walk from its start.
uint32_t fileCluster(Node *n, uint32_t index, bool grow) {
    dos_vol *v = n->vol;
    if (index >= v->nClusters) return 0;  // past the volume's clusters: a chain that loops
    uint32_t c = n->hintClus != 0 && n->hintIndex <= index
                     ? chainStep(v, n->hintClus, index - n->hintIndex, grow)
                     : chainAt(v, n->firstClus, index, grow);
    // A failed look-up leaves the hint alone; the cluster it names is still part of the chain.
    if (c != 0) {
        n->hintClus = c;
        n->hintIndex = index;
    }
    return c;
}

int fileRead(FileDesc *f, char *buf, size_t len) {
    Node *n = f->node.get();
    dos_vol *v = n->vol;
    if (n->size <= f->pos) return 0;
    // The test above makes sure that the position lies before the end, so the subtraction cannot
    // wrap.
    len = std::min<size_t>(len, n->size - f->pos);
    size_t done = 0;
    uint8_t sec[kSecSize];
    while (done < len) {
        uint32_t c = fileCluster(n, f->pos / v->clusBytes(), false);
        // A chain shorter than the recorded size ends the read early with the bytes found so far.
        if (c == 0) break;
        uint32_t inClus = f->pos % v->clusBytes();
        // With 2048-byte clusters position 5000 lies in cluster 2 of the chain at byte 904, which
        // is sector 1, offset 392, so at most 120 bytes come from this sector.
        uint32_t s = clusterSec(v, c) + inClus / kSecSize;
        uint32_t off = inClus % kSecSize;
        size_t take = std::min<size_t>(len - done, kSecSize - off);
        // Bytes already copied are reported as a short read; the error shows only when there are
        // none.
        if (!readSecs(v, s, 1, sec)) return done > 0 ? static_cast<int>(done) : fail(EIO);
        std::memcpy(buf + done, sec + off, take);
        done += take;
        f->pos += static_cast<uint32_t>(take);
    }
    return static_cast<int>(done);
}

// Writes at the descriptor's position (zero-filling a gap past the end).
int fileWrite(FileDesc *f, const char *buf, size_t len) {
    Node *n = f->node.get();
    dos_vol *v = n->vol;
    // Done on each write, so an appending descriptor lands at the current end even if another one
    // has made the file longer.
    if (f->flags & vx::O_APPEND) f->pos = n->size;
    // The size field has 32 bits, so a write that would end beyond that is refused before anything
    // changes.
    if (static_cast<uint64_t>(f->pos) + len > 0xFFFFFFFFull) return fail(EFBIG);
    // A position past the end starts the work at the old end. With size 100, position 300 and 50
    // bytes, start is 100, the gap 200 and the total 250: zeros go to 100 to 299 and the data to
    // 300 to 349.
    uint32_t start = std::min(f->pos, n->size);
    size_t gap = f->pos - start;
    size_t total = gap + len;
    uint32_t pos = start;
    size_t done = 0;
    bool ok = true;
    uint8_t sec[kSecSize];
    while (done < total) {
        uint32_t c = fileCluster(n, pos / v->clusBytes(), true);
        if (c == 0) {
            errno = ENOSPC;
            ok = false;
            break;
        }
        uint32_t inClus = pos % v->clusBytes();
        uint32_t s = clusterSec(v, c) + inClus / kSecSize;
        uint32_t off = inClus % kSecSize;
        size_t put = std::min<size_t>(total - done, kSecSize - off);
        // Bytes past the old end need not be read back: a new sector starts as zeros.
        bool whole = off == 0 && (put == kSecSize || pos + put >= n->size);
        // A sector that keeps some of its old bytes has to be read first, so that they are written
        // back unchanged.
        if (!whole && !readSecs(v, s, 1, sec)) {
            errno = EIO;
            ok = false;
            break;
        }
        if (whole) std::memset(sec, 0, kSecSize);
        for (size_t i = 0; i < put; ++i) {
            size_t k = done + i;
            sec[off + i] = k < gap ? 0 : static_cast<uint8_t>(buf[k - gap]);
        }
        if (!writeSecs(v, s, 1, sec)) {
            errno = EIO;
            ok = false;
            break;
        }
        done += put;
        pos += static_cast<uint32_t>(put);
        // Raised sector by sector, after each successful write, so a failure half-way leaves a
        // size that covers only what reached the device.
        if (pos > n->size) n->size = pos;
    }
    // Runs after a failed loop too, because earlier sectors may have gone out. The FAT is written
    // before the entry, so the size and first cluster are recorded after the links they depend on.
    bool stored = fatFlush(v);
    stored = nodeStore(n, true) && stored;
    // The zeros of the gap are not counted as bytes written for the caller.
    size_t written = done > gap ? done - gap : 0;
    f->pos = start + static_cast<uint32_t>(done);
    // A partly successful write returns its count; an error is returned only when none of the
    // caller's bytes were written.
    if (!ok && written == 0) return ERROR;
    if (!stored && written == 0) return fail(EIO);
    return static_cast<int>(written);
}

// ---- volume set-up ------------------------------------------------------------------------------
struct Geometry {
    uint32_t secPerClus, reserved, nFats, rootEntries, totalSecs, fatSecs;
};

// Reads the boot sector's parameters; false when it is no FAT12/16 volume of 512-byte sectors.
bool readBpb(const uint8_t *b, uint32_t nBlocks, Geometry &g) {
    if (b[510] != 0x55 || b[511] != 0xAA) return false;
    if (get16(b + 11) != kSecSize) return false;
    g.secPerClus = b[13];
    g.reserved = get16(b + 14);
    g.nFats = b[16];
    g.rootEntries = get16(b + 17);
    // The 16-bit sector count is 0 when the number does not fit in it; the 32-bit field then holds
    // it.
    g.totalSecs = get16(b + 19) ? get16(b + 19) : get32(b + 32);
    g.fatSecs = get16(b + 22);
    // Tests for a power of two: 8 & 7 is 0, while 6 & 5 is 4 and is refused.
    if (g.secPerClus == 0 || (g.secPerClus & (g.secPerClus - 1)) != 0) return false;
    // FAT32 volumes have 0 root entries and 0 in the 16-bit FAT size, so they are turned away
    // here.
    if (g.reserved == 0 || g.nFats == 0 || g.fatSecs == 0 || g.rootEntries == 0) return false;
    if (g.totalSecs == 0 || g.totalSecs > nBlocks) return false;
    return true;
}

bool applyGeometry(dos_vol *v, const Geometry &g) {
    v->secPerClus = g.secPerClus;
    v->reserved = g.reserved;
    v->nFats = g.nFats;
    v->rootEntries = g.rootEntries;
    v->totalSecs = g.totalSecs;
    v->fatSecs = g.fatSecs;
    // Order on the device: reserved sectors, FAT copies, root directory, data. A 2880-sector
    // floppy with 1 reserved sector, 2 FATs of 9 and 224 root entries has its root at 19, takes 14
    // sectors for it, starts its data at 33 and so has 2847 clusters of one sector, which makes it
    // FAT12.
    v->rootStart = g.reserved + g.nFats * g.fatSecs;
    v->rootSecs = (g.rootEntries * kEntSize + kSecSize - 1) / kSecSize;
    v->dataStart = v->rootStart + v->rootSecs;
    // Has to come before the subtraction below, which is unsigned and would wrap.
    if (v->dataStart >= g.totalSecs) return false;
    v->nClusters = (g.totalSecs - v->dataStart) / g.secPerClus;
    if (v->nClusters == 0 || v->nClusters >= kFat16Max) return false;
    // The number of clusters alone decides the type, as the FAT format defines it; the type text
    // in the boot sector is not looked at.
    v->fatBits = v->nClusters < kFat12Max ? 12 : 16;
    // The FAT must have room for all clusters and the two reserved entries, since fatGet and
    // fatSet index it without a check of their own.
    uint64_t fatBytes = (static_cast<uint64_t>(v->nClusters) + 2) * v->fatBits / 8 + 1;
    if (fatBytes > static_cast<uint64_t>(g.fatSecs) * kSecSize) return false;
    return true;
}

bool loadFat(dos_vol *v) {
    // The spare byte keeps a two-byte access that begins at the FAT's last byte inside the vector.
    v->fat.assign(static_cast<size_t>(v->fatSecs) * kSecSize + 1, 0);
    if (!readSecs(v, v->reserved, v->fatSecs, v->fat.data())) return false;
    v->fatDirty.clear();
    // The cached sector may date from before a reformat.
    v->cachedSec = UINT32_MAX;
    return true;
}

// Chooses the layout of a new volume on `nBlocks` sectors.
bool chooseGeometry(uint32_t nBlocks, Geometry &g) {
    g.reserved = 1;
    g.nFats = 2;
    g.totalSecs = nBlocks;
    // 112 and 512 entries fill 7 and 32 sectors exactly, so the division below leaves no
    // remainder.
    g.rootEntries = nBlocks <= 4096 ? 112 : 512;
    uint32_t rootSecs = g.rootEntries * kEntSize / kSecSize;
    // Takes the smallest cluster size that works, trying FAT12 before FAT16 at each size.
    for (g.secPerClus = 1; g.secPerClus <= 128; g.secPerClus *= 2) {
        for (int bits : {12, 16}) {
            uint32_t fatSecs = 1, clusters = 0;
            // The FAT's size depends on the number of clusters and that number on the FAT's size,
            // so both are refined in turn. For 2880 sectors a FAT of 1 sector leaves 2870
            // clusters, which need 9; with 9 there are 2854 clusters, which still need 9, and the
            // loop stops.
            for (int iter = 0; iter < 8; ++iter) {
                uint32_t meta = g.reserved + g.nFats * fatSecs + rootSecs;
                if (meta >= nBlocks) return false;
                clusters = (nBlocks - meta) / g.secPerClus;
                uint32_t need = static_cast<uint32_t>(
                    ((static_cast<uint64_t>(clusters) + 2) * bits / 8 + 1 + kSecSize - 1) /
                    kSecSize);
                if (need == fatSecs) break;
                fatSecs = need;
            }
            // The count must fall in the range of the type being tried, because applyGeometry
            // later derives the type from the count alone.
            bool fits =
                bits == 12 ? clusters < kFat12Max : clusters >= kFat12Max && clusters < kFat16Max;
            if (fits && clusters > 0) {
                g.fatSecs = fatSecs;
                return true;
            }
        }
    }
    return false;
}

bool writeNewVolume(BLK_DEV *blk, const Geometry &g, int fatBits) {
    std::vector<uint8_t> sec(kSecSize, 0);
    uint8_t *b = sec.data();
    // A short jump: its two bytes plus 0x3C lead to byte 62, where the halt is placed below.
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    std::memcpy(b + 3, "QELDOSFS", 8);
    put16(b + 11, kSecSize);
    b[13] = static_cast<uint8_t>(g.secPerClus);
    put16(b + 14, g.reserved);
    b[16] = static_cast<uint8_t>(g.nFats);
    put16(b + 17, g.rootEntries);
    // Exactly one of the two count fields is filled and the other stays 0, which is how readBpb
    // tells them apart.
    if (g.totalSecs < 0x10000)
        put16(b + 19, g.totalSecs);
    else
        put32(b + 32, g.totalSecs);
    b[21] = 0xF8;
    put16(b + 22, g.fatSecs);
    put16(b + 24, std::clamp<uint32_t>(blk->bd_blksPerTrack, 1, 63));
    put16(b + 26, std::clamp<uint32_t>(blk->bd_nHeads, 1, 255));
    b[36] = 0x80;
    b[38] = 0x29;
    uint16_t d, t;
    stampNow(d, t);
    put32(b + 39, static_cast<uint32_t>(d) << 16 | t);  // volume serial number
    std::memcpy(b + 43, "NO NAME    ", 11);
    std::memcpy(b + 54, fatBits == 12 ? "FAT12   " : "FAT16   ", 8);
    b[62] = 0xF4;  // no boot code: halt
    b[510] = 0x55;
    b[511] = 0xAA;
    // Writes straight to the device, past the cache and the FAT of a mounted volume, so the caller
    // has to load both afresh.
    auto wr = [&](uint32_t s, const uint8_t *data) {
        std::vector<uint8_t> copy(data, data + kSecSize);
        return blk->bd_blkWrt(blk, static_cast<int>(s), 1, reinterpret_cast<char *>(copy.data())) ==
               OK;
    };
    if (!wr(0, b)) return false;
    std::vector<uint8_t> zero(kSecSize, 0);
    for (uint32_t copy = 0; copy < g.nFats; ++copy) {
        for (uint32_t s = 0; s < g.fatSecs; ++s) {
            std::vector<uint8_t> f(kSecSize, 0);
            // The first two FAT entries are reserved and carry the media byte and an end mark:
            // three bytes for FAT12, four for FAT16. The rest is zero, which means free.
            if (s == 0) {
                if (fatBits == 12) {
                    f[0] = 0xF8;
                    f[1] = 0xFF;
                    f[2] = 0xFF;
                } else {
                    f[0] = 0xF8;
                    f[1] = 0xFF;
                    f[2] = 0xFF;
                    f[3] = 0xFF;
                }
            }
            if (!wr(g.reserved + copy * g.fatSecs + s, f.data())) return false;
        }
    }
    uint32_t rootStart = g.reserved + g.nFats * g.fatSecs;
    // A zeroed root directory starts with the end mark and so is empty. The data area is left as
    // it is, since clusters are cleared or overwritten when they come into use.
    for (uint32_t s = 0; s < g.rootEntries * kEntSize / kSecSize; ++s)
        if (!wr(rootStart + s, zero.data())) return false;
    return true;
}

dos_vol *findVolume(const char *name) {
    std::lock_guard<std::mutex> g(volsLock);
    for (dos_vol *v : volumes)
        if (v->mounted && std::strcmp(v->hdr.name, name) == 0) return v;
    return nullptr;
}

dos_vol *mountOn(const char *devName, BLK_DEV *blk) {
    if (devName == nullptr || blk == nullptr || blk->bd_blkRd == nullptr ||
        blk->bd_blkWrt == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    if (blk->bd_bytesPerBlk != kSecSize) {
        errno = EINVAL;
        return nullptr;
    }
    // The first mount installs the driver if nobody has. dosFsInit takes volsLock itself, so that
    // lock must not be held here.
    if (drvNum == ERROR) dosFsInit(20);
    auto v = std::make_unique<dos_vol>();
    v->blk = blk;
    std::vector<uint8_t> boot(kSecSize);
    if (blk->bd_blkRd(blk, 0, 1, reinterpret_cast<char *>(boot.data())) != OK) {
        errno = EIO;
        return nullptr;
    }
    Geometry g;
    if (!readBpb(boot.data(), blk->bd_nBlocks, g) || !applyGeometry(v.get(), g)) {
        errno = EINVAL;  // no FAT volume here
        return nullptr;
    }
    if (!loadFat(v.get())) {
        errno = EIO;
        return nullptr;
    }
    // Made only after the checks, so the returns above have just the record to free, which
    // unique_ptr does.
    v->lock = semMCreate(SEM_Q_PRIORITY | SEM_DELETE_SAFE | SEM_INVERSION_SAFE);
    if (v->lock == nullptr) return nullptr;
    if (iosDevAdd(&v->hdr, devName, drvNum) != OK) {
        semDelete(v->lock);
        return nullptr;
    }
    // From iosDevAdd on the device can be found by name, but an open gets ENXIO until this is set.
    v->mounted = true;
    std::lock_guard<std::mutex> lg(volsLock);
    volumes.push_back(v.get());
    return v.release();
}

// ---- the driver ---------------------------------------------------------------------------------
dos_vol *volOf(DEV_HDR *dev) {
    // Works because hdr is the first member of dos_vol.
    return reinterpret_cast<dos_vol *>(dev);
}

bool takeOpenSlot() {
    std::lock_guard<std::mutex> g(volsLock);
    if (openTotal >= maxOpen) return false;
    ++openTotal;
    return true;
}
void giveOpenSlot() {
    std::lock_guard<std::mutex> g(volsLock);
    --openTotal;
}

intptr_t openLocked(dos_vol *v, const char *rest, int flags, int mode, bool create) {
    (void)mode;
    if (!v->mounted) return fail(ENXIO);
    // The low two bits hold the access mode; the rest are independent flags.
    int access = flags & 3;
    bool writing = access == vx::O_WRONLY || access == vx::O_RDWR;
    uint32_t parent;
    std::string leaf;
    if (walkParent(v, rest, parent, leaf) != OK) return ERROR;
    std::shared_ptr<Node> node;
    if (leaf.empty()) {
        // The volume itself may be opened for writing (requests such as a flush or a format);
        // data written to it is refused.
        if (create) return fail(EISDIR);
        node = nodeFor(v, 0, nullptr);
    } else {
        Item it;
        bool found = dirFind(v, parent, leaf, it);
        if (found && leaf == "..") {  // ".." names the parent's parent
            // Cluster 0 means that the parent's parent is the root.
            if (it.cluster() == 0) {
                node = nodeFor(v, 0, nullptr);
                if (writing || create) return fail(EISDIR);
            } else {
                Item up;
                uint32_t grand = 0;
                Item self;
                // Find the entry of that directory in its own parent.
                if (dirFind(v, it.cluster(), "..", up)) grand = up.cluster();
                // The ".." entry found is not the directory's own entry. That one is looked for in
                // the directory above by its first cluster, so that the Node gets the same key as
                // when the directory is opened by name.
                bool got = dirScan(v, grand, [&](const Item &c) {
                    if (c.isDir() && c.cluster() == it.cluster() && shortText(c.raw) != "." &&
                        shortText(c.raw) != "..") {
                        self = c;
                        return true;
                    }
                    return false;
                });
                if (!got) return fail(ENOENT);
                if (writing || create) return fail(EISDIR);
                node = nodeFor(v, grand, &self);
            }
        } else if (found) {
            if (it.isDir()) {
                if (writing || create) return fail(EISDIR);
            } else if ((writing || create) && (it.attr() & ATTR_RDONLY)) {
                return fail(EACCES);
            }
            node = nodeFor(v, parent, &it);
            // create empties an existing file whatever the flags. The Node is shared, so other
            // descriptors on the file see size 0 as well.
            if (!it.isDir() && (create || (writing && (flags & vx::O_TRUNC)))) {
                if (truncateNode(node.get()) != OK) return ERROR;
            }
        } else {
            if (!create && !(flags & vx::O_CREAT)) return fail(ENOENT);
            if (leaf == "." || leaf == "..") return fail(EINVAL);
            uint8_t raw[kEntSize];
            // A new file starts without a cluster; the first write allocates one.
            newEntryBody(raw, ATTR_ARCHIVE, 0);
            uint32_t idx;
            if (entryCreate(v, parent, leaf, raw, &idx) != OK) return ERROR;
            // Looked up again to get the entry as stored, with its index and final short name.
            if (!dirFind(v, parent, leaf, it)) return fail(EIO);
            node = nodeFor(v, parent, &it);
        }
    }
    auto *f = new FileDesc;
    f->node = node;
    // A create call passes no access mode of its own, so its descriptor can both read and write.
    f->flags = create ? vx::O_RDWR : flags;
    ++v->openFiles;
    return reinterpret_cast<intptr_t>(f);
}

intptr_t dosOpenCommon(DEV_HDR *dev, const char *rest, int flags, int mode, bool create) {
    dos_vol *v = volOf(dev);
    // The slot is reserved before the volume is touched, so the limit also holds between opens on
    // different volumes; a failed open gives it back below.
    if (!takeOpenSlot()) return fail(EMFILE);
    intptr_t r;
    {
        VolLock lock(v);
        r = openLocked(v, rest, flags, mode, create);
    }
    if (r == ERROR) giveOpenSlot();
    return r;
}

intptr_t dosOpen(DEV_HDR *dev, const char *rest, int flags, int mode) {
    return dosOpenCommon(dev, rest, flags, mode, false);
}

intptr_t dosCreate(DEV_HDR *dev, const char *rest, int mode) {
    return dosOpenCommon(dev, rest, vx::O_RDWR | vx::O_CREAT | vx::O_TRUNC, mode, true);
}

int dosClose(intptr_t file) {
    auto *f = reinterpret_cast<FileDesc *>(file);
    dos_vol *v = f->node->vol;
    {
        VolLock lock(v);
        --v->openFiles;
        // The key has to be worked out while the Node is still held.
        auto key = f->node->isRoot() ? std::make_pair(0u, UINT32_MAX)
                                     : std::make_pair(f->node->dirClus, f->node->idx);
        f->node.reset();
        // The pointer has expired only if this was the last descriptor, so the check must follow
        // the reset. Erasing the key keeps the map from filling with dead entries.
        auto found = v->nodes.find(key);
        if (found != v->nodes.end() && found->second.expired()) v->nodes.erase(found);
    }
    delete f;
    giveOpenSlot();
    return OK;
}

int dosRead(intptr_t file, char *buf, size_t n) {
    auto *f = reinterpret_cast<FileDesc *>(file);
    dos_vol *v = f->node->vol;
    VolLock lock(v);
    if (!v->mounted) return fail(ENXIO);
    if (f->node->isDir) return fail(EISDIR);
    if ((f->flags & 3) == vx::O_WRONLY) return fail(EBADF);
    return fileRead(f, buf, n);
}

int dosWrite(intptr_t file, const char *buf, size_t n) {
    auto *f = reinterpret_cast<FileDesc *>(file);
    dos_vol *v = f->node->vol;
    VolLock lock(v);
    if (!v->mounted) return fail(ENXIO);
    if ((f->flags & 3) == vx::O_RDONLY) return fail(EBADF);
    if (f->node->isDir) return fail(EISDIR);
    // An empty write returns before fileWrite, so it neither fills a gap nor changes the time
    // stamp.
    if (n == 0) return 0;
    return fileWrite(f, buf, n);
}

int removeLocked(dos_vol *v, const char *rest) {
    uint32_t parent;
    std::string leaf;
    if (walkParent(v, rest, parent, leaf) != OK) return ERROR;
    if (leaf.empty()) return fail(EISDIR);
    Item it;
    if (!dirFind(v, parent, leaf, it)) return fail(ENOENT);
    if (it.isDir()) return fail(EISDIR);
    if (it.attr() & ATTR_RDONLY) return fail(EACCES);
    // An open descriptor would go on using the chain that is about to be freed.
    if (nodeOpen(v, parent, it.idx)) return fail(EBUSY);
    freeChain(v, it.cluster());
    bool ok = fatFlush(v);
    if (entryDelete(v, parent, it) != OK) return ERROR;
    return ok ? OK : fail(EIO);
}

int dosRemove(DEV_HDR *dev, const char *rest) {
    dos_vol *v = volOf(dev);
    VolLock lock(v);
    if (!v->mounted) return fail(ENXIO);
    return removeLocked(v, rest);
}

int mkdirLocked(dos_vol *v, const char *path) {
    uint32_t parent;
    std::string leaf;
    if (walkParent(v, path, parent, leaf) != OK) return ERROR;
    if (leaf.empty() || leaf == "..") return fail(EEXIST);
    Item it;
    if (dirFind(v, parent, leaf, it)) return fail(EEXIST);
    uint32_t c = allocCluster(v);
    if (c == 0) return fail(ENOSPC);
    if (!zeroCluster(v, c)) {
        freeChain(v, c);
        fatFlush(v);
        return fail(EIO);
    }
    uint8_t dot[kEntSize], dotdot[kEntSize];
    newEntryBody(dot, ATTR_DIR, c);
    // Written by hand, because entryCreate refuses the names "." and "..".
    std::memcpy(dot, ".          ", 11);
    // The parent's cluster, 0 for the root, is what walkParent and isInside follow on the way up.
    newEntryBody(dotdot, ATTR_DIR, parent);
    std::memcpy(dotdot, "..         ", 11);
    uint8_t raw[kEntSize];
    newEntryBody(raw, ATTR_DIR, c);
    // The directory's contents and its FAT entry go out before its name appears in the parent, so
    // the name does not lead to an unfinished directory.
    bool ok = entryWrite(v, c, 0, dot) && entryWrite(v, c, 1, dotdot) && fatFlush(v);
    if (!ok || entryCreate(v, parent, leaf, raw, nullptr) != OK) {
        // Saved before the undo steps, which may set errno themselves.
        int e = ok ? errno : EIO;
        freeChain(v, c);
        fatFlush(v);
        return fail(e);
    }
    return OK;
}

int rmdirLocked(dos_vol *v, const char *path) {
    uint32_t parent;
    std::string leaf;
    if (walkParent(v, path, parent, leaf) != OK) return ERROR;
    if (leaf.empty() || leaf == "..") return fail(EBUSY);
    Item it;
    if (!dirFind(v, parent, leaf, it)) return fail(ENOENT);
    if (!it.isDir()) return fail(ENOTDIR);
    if (!dirEmpty(v, it.cluster())) return fail(ENOTEMPTY);
    if (nodeOpen(v, parent, it.idx)) return fail(EBUSY);
    // The name goes first. If the work stops in between, clusters stay marked as used, but no
    // entry points at free ones.
    if (entryDelete(v, parent, it) != OK) return ERROR;
    freeChain(v, it.cluster());
    return fatFlush(v) ? OK : fail(EIO);
}

int renameLocked(dos_vol *v, Node *n, const char *newPath) {
    if (n->isRoot()) return fail(EBUSY);
    uint32_t parent;
    std::string leaf;
    if (walkParent(v, newPath, parent, leaf) != OK) return ERROR;
    if (leaf.empty() || leaf == "..") return fail(EEXIST);
    Item old;
    // The entry is read again by its index, because the Node keeps neither the long name nor the
    // index of its first piece.
    bool haveOld = dirScan(v, n->dirClus, [&](const Item &it) {
        if (it.idx == n->idx) {
            old = it;
            return true;
        }
        return false;
    });
    if (!haveOld) return fail(ENOENT);
    Item clash;
    if (dirFind(v, parent, leaf, clash)) {
        // Only a change of case of the same entry is no clash.
        if (!(parent == n->dirClus && clash.idx == n->idx)) return fail(EEXIST);
    }
    // Moved below itself, a directory would hang in a loop that no path from the root reaches.
    if (old.isDir() && isInside(v, parent, old.cluster())) return fail(EINVAL);
    uint8_t raw[kEntSize];
    // Carries the attributes, stamps, first cluster and size over to the new entry; entryCreate
    // replaces the name.
    std::memcpy(raw, old.raw, kEntSize);
    // Deleted first, so the new entry can use the same slots and its short name does not collide
    // with the old one.
    if (entryDelete(v, n->dirClus, old) != OK) return ERROR;
    uint32_t idx;
    if (entryCreate(v, parent, leaf, raw, &idx) != OK) {
        int e = errno;
        // Put the old entry back where it was (its slots are free again).
        uint8_t back[kEntSize];
        std::memcpy(back, old.raw, kEntSize);
        entryCreate(v, n->dirClus, old.name, back, nullptr);
        return fail(e);
    }
    // A directory that changes its parent needs its ".." entry pointed at the new one.
    if (old.isDir() && parent != n->dirClus) {
        Item up;
        if (dirFind(v, old.cluster(), "..", up)) {
            put16(up.raw + 26, parent);
            entryWrite(v, old.cluster(), up.idx, up.raw);
        }
    }
    // The open Node moves to its new key. Under the old one, a later open would make a second Node
    // for this entry, and a remove would not see that it is open.
    auto key = std::make_pair(n->dirClus, n->idx);
    auto found = v->nodes.find(key);
    std::weak_ptr<Node> self;
    if (found != v->nodes.end()) {
        self = found->second;
        v->nodes.erase(found);
    }
    n->dirClus = parent;
    n->idx = idx;
    v->nodes[std::make_pair(parent, idx)] = self;
    return OK;
}

int readdirLocked(dos_vol *v, Node *n, vx::DIR *dir) {
    uint32_t dirClus = n->isRoot() ? 0 : n->firstClus;
    uint32_t start = static_cast<uint32_t>(dir->dd_cookie);
    Item found;
    bool got = dirScan(
        v, dirClus,
        [&](const Item &it) {
            // With a long name present `name` holds that, so the short text is built to recognise
            // the two standard entries.
            std::string s = it.longName ? shortText(it.raw) : it.name;
            if (s == "." || s == "..") return false;
            found = it;
            return true;
        },
        nullptr, start);
    if (!got) {
        dir->dd_dirent.d_name[0] = 0;
        // Zero lets the caller tell the end of the directory from an error, since both return
        // ERROR.
        errno = 0;
        return ERROR;  // the end
    }
    std::strncpy(dir->dd_dirent.d_name, found.name.c_str(), sizeof dir->dd_dirent.d_name - 1);
    dir->dd_dirent.d_name[sizeof dir->dd_dirent.d_name - 1] = 0;
    // The cookie is the index after the entry just returned, so the next call goes on from there.
    dir->dd_cookie = static_cast<int>(found.idx + 1);
    return OK;
}

int fstatLocked(dos_vol *v, Node *n, struct vx::stat *st) {
    std::memset(st, 0, sizeof *st);
    if (n->isRoot()) {
        st->st_mode = vx::S_IFDIR_ | 0777;
        st->st_attrib = ATTR_DIR;
        return OK;
    }
    uint8_t raw[kEntSize];
    if (!entryRead(v, n->dirClus, n->idx, raw)) return fail(EIO);
    bool ro = raw[11] & ATTR_RDONLY;
    st->st_mode = ((raw[11] & ATTR_DIR) ? vx::S_IFDIR_ : vx::S_IFREG_) | (ro ? 0555 : 0777);
    st->st_size = n->isDir ? 0 : n->size;
    st->st_time = fatToEpoch(get16(raw + 24), get16(raw + 22));
    st->st_attrib = raw[11];
    return OK;
}

int reformatLocked(dos_vol *v) {
    // Every descriptor but the one asking must be closed.
    if (v->openFiles > 1) return fail(EBUSY);
    Geometry g;
    if (!chooseGeometry(v->blk->bd_nBlocks, g)) return fail(EINVAL);
    int bits = 0;
    {
        // A scratch record takes the new layout first, so a geometry that fails the checks leaves
        // the mounted volume's fields unchanged.
        dos_vol probe;
        if (!applyGeometry(&probe, g)) return fail(EINVAL);
        bits = probe.fatBits;
    }
    // The device is written first, then the layout is set, and only then can the FAT be loaded,
    // since its place and size come from the layout.
    if (!writeNewVolume(v->blk, g, bits) || !applyGeometry(v, g) || !loadFat(v)) return fail(EIO);
    // The old hint may lie outside the new range of clusters.
    v->allocHint = 2;
    return OK;
}

int dosIoctl(intptr_t file, int request, intptr_t arg) {
    auto *f = reinterpret_cast<FileDesc *>(file);
    Node *n = f->node.get();
    dos_vol *v = n->vol;
    VolLock lock(v);
    if (!v->mounted) return fail(ENXIO);
    switch (request) {
        case FIONREAD:
            *reinterpret_cast<int *>(arg) =
                n->isDir || f->pos >= n->size ? 0 : static_cast<int>(n->size - f->pos);
            return OK;
        case FIOSEEK:
            // A seek past the end is allowed and changes nothing on the device; the file grows
            // only when something is written there.
            if (arg < 0 || static_cast<uint64_t>(arg) > 0xFFFFFFFFull) return fail(EINVAL);
            f->pos = static_cast<uint32_t>(arg);
            return OK;
        case FIOWHERE:
            return static_cast<int>(f->pos);
        case FIOSYNC:
        case FIOFLUSH:
            return fatFlush(v) ? OK : fail(EIO);
        case FIOISATTY:
            return FALSE;
        case FIORENAME:
            return renameLocked(v, n, reinterpret_cast<const char *>(arg));
        // The path counts from the volume's root, not from the open entry: the descriptor only
        // picks the volume, here and for rmdir. A rename in contrast acts on the entry the
        // descriptor has open.
        case FIOMKDIR:
            return mkdirLocked(v, reinterpret_cast<const char *>(arg));
        case FIORMDIR:
            return rmdirLocked(v, reinterpret_cast<const char *>(arg));
        case FIOREADDIR:
            if (!n->isDir) return fail(ENOTDIR);
            return readdirLocked(v, n, reinterpret_cast<vx::DIR *>(arg));
        case FIOFSTATGET:
            return fstatLocked(v, n, reinterpret_cast<struct vx::stat *>(arg));
        // Widened before multiplying, so the byte count does not overflow 32 bits.
        case FIONFREE:
            *reinterpret_cast<unsigned long long *>(arg) =
                static_cast<unsigned long long>(freeClusters(v)) * v->clusBytes();
            return OK;
        case FIODISKINIT:
            return reformatLocked(v);
        default:
            return fail(S_ioLib_UNKNOWN_REQUEST);
    }
}

constexpr IOS_DRIVER dosDriver = {
    .create = dosCreate,
    .remove = dosRemove,
    .open = dosOpen,
    .close = dosClose,
    .read = dosRead,
    .write = dosWrite,
    .ioctl = dosIoctl,
};

}  // namespace

STATUS dosFsInit(int maxFiles) {
    if (maxFiles < 1) return fail(EINVAL);
    std::lock_guard<std::mutex> g(volsLock);
    maxOpen = maxFiles;
    // Installed once; a later call changes only the limit, and lowering it below the present count
    // blocks new opens without closing any.
    if (drvNum == ERROR) drvNum = iosDrvInstall(&dosDriver);
    return drvNum == ERROR ? ERROR : OK;
}

// Null takes the hook out again, after which stamps read 1980-01-01.
STATUS dosFsDateTimeInstall(DOS_DATE_TIME_HOOK hook) {
    dateTimeHook = hook;
    return OK;
}

DOS_VOL_DESC_ID dosFsDevInit(const char *devName, BLK_DEV *blkDev, void *config) {
    (void)config;
    return mountOn(devName, blkDev);
}

DOS_VOL_DESC_ID dosFsMkfs(const char *volName, BLK_DEV *blkDev) {
    if (volName == nullptr || blkDev == nullptr || blkDev->bd_bytesPerBlk != kSecSize) {
        errno = EINVAL;
        return nullptr;
    }
    if (dos_vol *v = findVolume(volName)) {
        // Made afresh in place: the volume already mounted on this device.
        if (v->blk != blkDev) {
            errno = EEXIST;
            return nullptr;
        }
        VolLock lock(v);
        ++v->openFiles;  // counts as the caller's descriptor for the check
        int r = reformatLocked(v);
        --v->openFiles;
        return r == OK ? v : nullptr;
    }
    Geometry g;
    // Used only to learn which FAT width the chosen layout results in.
    dos_vol probe;
    if (!chooseGeometry(blkDev->bd_nBlocks, g) || !applyGeometry(&probe, g)) {
        errno = EINVAL;
        return nullptr;
    }
    if (!writeNewVolume(blkDev, g, probe.fatBits)) {
        errno = EIO;
        return nullptr;
    }
    // Mounting reads back what was just written, through the same checks as for any other volume.
    return mountOn(volName, blkDev);
}

STATUS dosFsMkfsOptionsSet(unsigned options) {
    mkfsOptions = options;  // long names are always written; kept for the caller's view
    return OK;
}

STATUS dosFsVolUnmount(DOS_VOL_DESC_ID vol) {
    if (vol == nullptr) return fail(EINVAL);
    {
        VolLock lock(vol);
        if (!vol->mounted) return fail(ENXIO);
        fatFlush(vol);
        // Descriptors still open get ENXIO from now on for reads, writes and requests, but can be
        // closed.
        vol->mounted = false;
        iosDevDelete(&vol->hdr);
    }
    // The volume's lock was given back with the block above, which it must be before the mutex can
    // be deleted below.
    std::lock_guard<std::mutex> g(volsLock);
    volumes.erase(std::remove(volumes.begin(), volumes.end(), vol), volumes.end());
    // The record stays while descriptors may still point at it; a closed volume is released.
    if (vol->openFiles == 0) {
        semDelete(vol->lock);
        delete vol;
    }
    return OK;
}
