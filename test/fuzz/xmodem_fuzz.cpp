// What a sender puts on the console during a receive: XMODEM blocks (header, block numbers,
// checksum or CRC), a YMODEM block 0 with its name and size, a MODEM7 name, YMODEM-G streaming;
// into a file by the "xmodem" command, and into the download buffer by the diagnostics'
// receiver. The first byte chooses the receive options.
#include <string>
#include <vector>

#include "bsp/xmodem.h"
#include "bsp/xmodemDownload.h"
#include "host/os/io/dosfs.h"
#include "host/os/io/fslib.h"
#include "host/os/io/iosys.h"
#include "host/os/io/ramdisk.h"
#include "test/fuzz/fuzz.h"

namespace {

// Once: the volume the command writes to. No device model runs beside the receivers (the bytes
// are all there, the volume is in memory): their waits need no host time.
bool setUp() {
    static bool ready = [] {
        qelfuzz::skipIdleTime();
        BLK_DEV *d = ramDevCreate(nullptr, 512, 0, 4096, 0);
        return d != nullptr && dosFsMkfs("/xm/", d) != nullptr;
    }();
    return ready;
}

}  // namespace

QEL_FUZZ_TARGET(data, size) {
    if (size < 1 || !setUp()) return 0;
    static const std::vector<std::vector<const char *>> kOptions = {
        {"-rb"},  {"-rbc", "got.bin"}, {"-rtc", "got.txt"}, {"-rbm"},
        {"-rbg"}, {"-rb", "got.bin"},  {"-rbk", "got.bin"}, {"-rtm"}};
    uint8_t choice = data[0];
    ++data;
    --size;
    if (choice & 0x80) {
        static std::vector<uint8_t> buffer(64 * 1024);
        qelfuzz::ScopedInput in(data, size);
        xmodemReceive(buffer.data(), (choice & 1) ? 1024 : buffer.size());
        return 0;
    }
    ioDefPathSet("/xm/");
    std::vector<const char *> words = kOptions[choice % kOptions.size()];
    std::vector<char *> argv{const_cast<char *>("xmodem")};
    for (const char *w : words) argv.push_back(const_cast<char *>(w));
    argv.push_back(nullptr);
    {
        qelfuzz::ScopedInput in(data, size);
        Xmodem(int(words.size()), argv.data());
    }
    // What was received goes, so that each input starts on an empty volume.
    std::vector<std::string> names;
    if (vx::DIR *d = vx::opendir("/xm/")) {
        while (vx::dirent *e = vx::readdir(d)) names.emplace_back(e->d_name);
        vx::closedir(d);
    }
    for (const std::string &n : names) vx::remove(("/xm/" + n).c_str());
    return 0;
}
