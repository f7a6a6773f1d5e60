// Image transfer: the console's image download and upload commands and the SNMP action task that
// serves the agent's image requests. Both downloads share one guard: it is claimed before the
// buffer is allocated, so that of two downloads started at once the second is refused.
#include "diag/core/imageTransfer.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "bsp/ftpXfer.h"
#include "diag/board/flash.h"
#include "diag/board/flashImage.h"
#include "diag/core/menus.h"
#include "diag/core/result.h"
#include "diag/core/syslog.h"
#include "diag/core/tasks.h"
#include "host/os/clib.h"
#include "host/os/net/ftp.h"
#include "host/os/io/iosys.h"
#include "host/os/net/net.h"
#include "host/os/net/tftp.h"

int size;
MSG_Q_ID SNMPQId;
const char *const img_str[4] = {"boot", "1", "2", "loader"};

namespace {

constexpr int kQueueMsgs = 10;
constexpr int kQueueMsgMax = 268;
constexpr int kRequestType = 1;
constexpr int kTextField = 128;
constexpr int kBlock = 32768;
constexpr int kSlotSectors = 45;

// The image request as sent: type, server, file, kind (264 bytes).
struct ImageRequest {
    int32_t type;
    char server[kTextField];
    char file[kTextField];
    int32_t kind;
};
static_assert(sizeof(ImageRequest) == 264);

std::atomic<bool> transferClaimed;

int slotOf(const char *word) {
    for (int i = 0; i < 4; ++i)
        if (std::strcmp(word, img_str[i]) == 0) return i;
    return -1;
}

// The words of either form: 4 (TFTP) or 6 (FTP).
struct TransferWords {
    const char *server;
    const char *file;
    const char *user;  // null for TFTP
    const char *password;
    const char *image;
};
TransferWords wordsOf(int argc, char **argv) {
    if (argc == 4) return {argv[1], argv[2], nullptr, nullptr, argv[3]};
    return {argv[1], argv[2], argv[3], argv[4], argv[5]};
}

// The TFTP error descriptor's text (up to `max` bytes); true when there was any.
bool tftpErrorText(int fd, char *text, int max) {
    int n = vx::read(fd, text, static_cast<size_t>(max));
    vx::close(fd);
    if (n <= 0) {
        text[0] = 0;
        return false;
    }
    text[n] = 0;
    return true;
}

// The download into the claimed guard's buffer; the result with the status set.
diagResult download(const TransferWords &w, char *buffer, unsigned limit) {
    int slot = slotOf(w.image);
    if (slot < 0) {
        diagText("Wrong image type!");
        operationStatus = 3;
        return FAILED;
    }
    int data = -1, ctrl = -1;
    if (w.user == nullptr) {
        if (tftpXfer(w.server, 0, w.file, "get", "binary", &data, &ctrl) != OK) {
            diagText("Failed to contact server!");
            operationStatus = 2;
            return FAILED;
        }
    } else if (ftpXfer2(w.server, w.user, w.password, "", "RETR %s", "", w.file, &ctrl, &data) !=
               0) {
        return FAILED;
    }
    diagText("Starting download: ");
    bool readError = false;
    int blocks = 0;
    for (;;) {
        int n = vx::read(data, buffer + size, kBlock);
        if (n < 0) readError = true;
        if (n <= 0) break;
        size += n;
        if (static_cast<unsigned>(size) > limit) {
            diagText("\nImage size is too big!\n");
            operationStatus = 5;
            vx::close(data);
            vx::close(ctrl);
            return FAILED;
        }
        if (++blocks % 10 == 0) diagText(".");
    }
    diagText("\n");
    vx::close(data);
    diagResult result = DONE;
    if (w.user != nullptr) {
        if (readError || ftpReplyGet(ctrl, TRUE) != FTP_COMPLETE ||
            ftpCommand(ctrl, "QUIT") != FTP_COMPLETE) {
            diagText("FTP transfer failed!");
            result = FAILED;
        }
        vx::close(ctrl);
    } else {
        char text[513];
        if (tftpErrorText(ctrl, text, 512)) {
            if (std::strstr(text, "error 0x4b0008") != nullptr) {
                diagText("File not found!\n");
                operationStatus = 6;
            } else {
                diagText("Failed to contact server!");
                operationStatus = 2;
            }
            return FAILED;
        }
        if (readError) {
            diagText("TFTP transfer failed!");
            operationStatus = 4;
            return FAILED;
        }
    }
    if (result != DONE) return result;
    if (size == 0) {
        diagText("File not found!\n");
        operationStatus = 6;
        return FAILED;
    }
    if (!flashWriteImage(buffer, static_cast<unsigned>(size), slot)) return FAILED;
    diagText("\n");
    syslogf("%smage%s upgrade successfully completed",
            slot == 0   ? "Boot I"
            : slot == 3 ? "Loader I"
                        : "I",
            slot == 1   ? " 1"
            : slot == 2 ? " 2"
                        : "");
    operationStatus = 1;
    return DONE;
}

}  // namespace

diagResult diagSystem_getImage(int argc, char **argv) {
    if (argc != 4 && argc != 6) {
        diagText("gimage <server address> <file name> [<user name>] [<user password] <image>\n");
        return DONE;
    }
    bool expected = false;
    if (!transferClaimed.compare_exchange_strong(expected, true)) {
        diagText("Image transfer in progress!\n");
        return DONE;
    }
    unsigned limit = kSlotSectors * diagGetFlashSectorSize();
    auto *buffer = static_cast<char *>(std::malloc(limit + kBlock));
    if (buffer == nullptr) {
        transferClaimed = false;
        diagText("Failed to allocate memory for the image write buffer\n");
        return DONE;
    }
    diagResult r = download(wordsOf(argc, argv), buffer, limit);
    size = 0;
    std::free(buffer);
    transferClaimed = false;
    return r;
}

diagResult diagSystem_putImage(int argc, char **argv) {
    if (argc != 4 && argc != 6) {
        diagText("pimage <server address> <file name> [<user name>] [<user password] <image>\n");
        return DONE;
    }
    TransferWords w = wordsOf(argc, argv);
    int slot = slotOf(w.image);
    if (slot < 0) {
        diagText("Wrong image type!");
        return FAILED;
    }
    void *image = nullptr;
    int length = flashReadImage(&image, slot);
    if (length <= 0) {
        vx::free(image);
        return FAILED;
    }
    bool ok = true;
    int data = -1, ctrl = -1;
    if (w.user != nullptr) {
        if (ftpXfer2(w.server, w.user, w.password, "", "STOR %s", "", w.file, &ctrl, &data) != 0) {
            diagText("FTP transfer failed!");
            ok = false;
        }
    } else if (tftpXfer(w.server, 0, w.file, "put", "binary", &data, &ctrl) != OK) {
        diagText("TFTP transfer failed!");
        ok = false;
    }
    if (ok) {
        diagText("Starting Upload: ");
        const char *p = static_cast<const char *>(image);
        int blocks = 0;
        for (int done = 0; done < length;) {
            int n = length - done < kBlock ? length - done : kBlock;
            int sent = vx::send(data, p + done, n, 0);
            if (sent <= 0) {
                ok = false;
                break;
            }
            done += sent;
            if (++blocks % 10 == 0) diagText(".");
        }
        diagText("\n");
        vx::close(data);
        if (w.user != nullptr) {
            if (ftpReplyGet(ctrl, TRUE) != FTP_COMPLETE || ftpCommand(ctrl, "QUIT") != FTP_COMPLETE)
                ok = false;
            vx::close(ctrl);
        } else {
            char text[128];
            if (tftpErrorText(ctrl, text, 127)) ok = false;
        }
    }
    if (!ok)
        diagText("Transfer failed!");
    else if (slot == 0)
        diagTextf("Boot image successfully transfered to %s:%s\n", w.server, w.file);
    else
        diagTextf("Image %lu successfully transfered to %s:%s\n", static_cast<unsigned long>(slot),
                  w.server, w.file);
    vx::free(image);
    return ok ? DONE : FAILED;
}

int snmp_getImage(const char *server, const char *file, int kind) {
    ImageRequest req;
    std::memset(&req, 0, sizeof req);
    req.type = kRequestType;
    std::strncpy(req.server, server, kTextField - 1);
    std::strncpy(req.file, file, kTextField - 1);
    req.kind = kind;
    if (SNMPQId == nullptr || msgQSend(SNMPQId, reinterpret_cast<const char *>(&req), sizeof req,
                                       WAIT_FOREVER, MSG_PRI_NORMAL) != OK) {
        vx::printf("Error: SNMP message not sent to SNMPQId (?)\n");
        return -1;
    }
    return 0;
}

void qel_snmpaction(void *) {
    SNMPQId = msgQCreate(kQueueMsgs, kQueueMsgMax, MSG_Q_PRIORITY);
    if (SNMPQId == nullptr) {
        vx::printf(" ERROR: Cannot create SNMPQId queue..\n");
        return;
    }
    for (;;) {
        ImageRequest req;
        int n = msgQReceive(SNMPQId, reinterpret_cast<char *>(&req), sizeof req, WAIT_FOREVER);
        if (n <= 0 || req.type != kRequestType) continue;
        if (req.kind < 0 || req.kind > 3) continue;  // no such image kind
        req.server[kTextField - 1] = req.file[kTextField - 1] = 0;
        char **argv = static_cast<char **>(std::calloc(4, sizeof(char *)));
        if (argv == nullptr) continue;
        char command[] = "gimage";
        char *kindWord = const_cast<char *>(img_str[req.kind]);
        argv[0] = command;
        argv[1] = req.server;
        argv[2] = req.file;
        argv[3] = kindWord;
        diagSystem_getImage(4, argv);
        std::free(argv);
    }
}
