// The "File Download Utils" menu commands: the download buffer of the board support's XMODEM
// receiver, allocated, filled from the console, dumped and freed here.
// A failed download leaves the data length 0; `dump` shows only what lies inside the buffer.
#include "diag/board/download.h"

#include <cstdio>
#include <cstring>

#include "bsp/xmodemDownload.h"
#include "sal/shared/parse.h"
#include "diag/board/vme.h"
#include "diag/core/cliInput.h"
#include "diag/core/result.h"
#include "diag/core/runner.h"
#include "host/os/clib.h"

namespace {

// Pointer, size and data length go back together, because the commands below judge the buffer by
// them and a stale size would let a dump run past it.
void releaseBuffer() {
    vx::free(xmodemBuffer);
    xmodemBuffer = nullptr;
    xmodemBufferSize = 0;
    xmodemDataLength = 0;
}

constexpr const char *kAllocUsage = "[<size in KB> (decimal)]";

diagResult badSize(const char *keyword, const char *word) {
    diagTextf("Invalid size: %s\n", word);
    diagTextf("Usage : %s %s\n", keyword, kAllocUsage);
    return FAILED;
}

}  // namespace

// Without a size the command only reports the current buffer; with one it replaces the buffer, and
// the old contents are lost.
diagResult diagXmodem_alloc(int argc, char **argv) {
    diagResult result = PASSED;
    // A negative size ("alloc -5") reaches the runner as an option word; with no other size on
    // the line it was meant as the size, and is refused.
    const char *negative = argc > 1 ? nullptr : diagOptNumberWord();
    if (negative != nullptr) return badSize(argv[0], negative);
    if (argc > 1) {
        // The limit 0x3FFFFF gives 0xFFFFFC00 bytes; one kilobyte more would be 0x100000000,
        // beyond 32 bits. Zero is refused as well.
        uint32_t kbytes = 0;
        // Whole kilobytes, at most what a 32-bit byte count holds.
        if (shr_parse_uint(argv[1], SHR_PARSE_DEC, 0x3FFFFFu, &kbytes) != SHR_PARSE_OK ||
            kbytes == 0)
            return badSize(argv[0], argv[1]);
        // The old buffer goes only after the new size has been accepted, so a mistyped size costs
        // nothing. It goes before the allocation, so if that fails there is no buffer and the
        // report below says 0K.
        if (xmodemBuffer != nullptr) {
            diagText("Freeing previous Xmodem Buffer\n");
            releaseBuffer();
        }
        xmodemBuffer = static_cast<uint8_t *>(vx::malloc(static_cast<size_t>(kbytes) * 1024));
        if (xmodemBuffer != nullptr)
            xmodemBufferSize = static_cast<unsigned long>(kbytes) * 1024;
        else
            result = FAILED;
    }
    diagTextf("\nCurrent Xmodem Buffer is %ldK bytes\n\n",
              static_cast<long>(xmodemBufferSize / 1024));
    return result;
}

diagResult diagXmodem_free(int, char **) {
    if (xmodemBuffer == nullptr) return FAILED;
    releaseBuffer();
    return PASSED;
}

diagResult diagXmodem_dump(int argc, char **argv) {
    (void)argc;  // the runner has counted the words
    uint32_t off = 0, len = 0;
    if (shr_parse_hex(argv[1], 0xFFFFFFFFu, &off) != SHR_PARSE_OK ||
        shr_parse_hex(argv[2], 0xFFFFFFFFu, &len) != SHR_PARSE_OK) {
        diagText("Offset and length must be hexadecimal numbers\n");
        return FAILED;
    }
    unsigned long offset = off, length = len;
    if (xmodemBuffer == nullptr) {
        diagText("No Xmodem Data Buffer\n");
        return FAILED;
    }
    // The offset is checked first so that the subtraction cannot wrap. With a 0x400-byte buffer,
    // offset 0x3F0 leaves 0x10 bytes and a length of 0x20 is refused. The 0xFFFF limit fits the
    // 16-bit count passed to diagDump.
    if (offset > xmodemBufferSize || length > xmodemBufferSize - offset || length > 0xFFFF) {
        diagTextf("Range 0x%lx+0x%lx is outside the Xmodem Buffer (0x%lx bytes)\n", offset, length,
                  xmodemBufferSize);
        return FAILED;
    }
    diagDump(static_cast<uint32_t>(offset), xmodemBuffer + offset, static_cast<uint16_t>(length));
    return PASSED;
}

diagResult diagXmodem_file(int, char **) {
    if (xmodemBuffer == nullptr || xmodemBufferSize == 0) {
        diagText("\nNeed to alloc Xmodem Data Buffer\n\n");
        return FAILED;
    }
    // Cleared before anything can fail, so a cancelled or broken transfer leaves length 0. Zeroing
    // the buffer keeps an earlier file's bytes out of a later dump.
    xmodemDataLength = 0;
    std::memset(xmodemBuffer, 0, xmodemBufferSize);
    diagText("\nTo download a file use 1K Xmodem at 115200\n");
    diagText("\nNOTE: Once you change the baud rate, hit the <ENTER> key\n");
    diagText("       before initiating the download.\n\n");
    diagWait(1, 0);
    xmodemConsoleFast();
    diagWait(1, 0);
    // Stays SKIPPED when the operator does not press Enter.
    diagResult result = SKIPPED;
    bool entered = false;
    // At most sixteen prompts. Only a line feed counts as Enter; another character, as a wrong
    // baud rate may produce, uses up a prompt.
    for (int prompt = 0; prompt < 16 && !entered; ++prompt) {
        diagText("\nWaiting for the <Enter> key ....\n");
        entered = xmodemGetc(1) == 0x0A;
    }
    if (!entered) {
        diagText("\nDownload Cancelled.\n\n");
    } else {
        diagText("\nInitiate the transfer now.\n");
        diagWait(1, 0);
        // Raw mode covers just the transfer, and cooked mode returns before the result is printed.
        xmodemConsoleRaw();
        unsigned long n = xmodemReceive(xmodemBuffer, xmodemBufferSize);
        xmodemConsoleCooked();
        diagText("\n\n");
        // A count of zero is the receiver's failure and is tested before overflow; the low byte of
        // its error flags is shown in binary.
        if (n == 0) {
            diagTextf("Download Error [%s]\n\n",
                      _b2b(static_cast<uint8_t>(xmodemErrors), '1', '0'));
            result = FAILED;
        } else if (xmodemOverflow) {
            // The data length stays 0 here, so an incomplete file is not taken for a finished
            // download.
            diagTextf("Buffer Overflow 0x%lx > 0x%lx\n\n", n, xmodemBufferSize);
            result = FAILED;
        } else {
            xmodemDataLength = n;
            diagTextf("Total bytes transferred: 0x%lx\n\n", n);
            result = PASSED;
        }
    }
    // Success, failure and cancellation all come through here, so the console gets its old speed
    // back in each case.
    diagText("Change BAUD rate back to 9600.\n");
    diagWait(1, 0);
    xmodemConsoleRestore();
    return result;
}

// The length passed on is that of the last complete download, not the buffer's size. Declining the
// question gives SKIPPED, not FAILED.
diagResult diagXmodem_xpga(int, char **) {
    if (xmodemBuffer == nullptr || xmodemBufferSize == 0) {
        diagText("No Xmodem Data Buffer\n");
        return FAILED;
    }
    diagText("\n");
    if (!cliConfirm("Program the XPGA")) return SKIPPED;
    return XPGAdownload(xmodemBuffer, uint32_t(xmodemDataLength)) ? PASSED : FAILED;
}
