// Boots qelsim on a flash image (see qelsim_boot.h).
#include "test/support/qelsim_boot.h"

#include <unistd.h>

#include "host/os/internal/host_kernel.h"
#include "test/support/host_term.h"
#include "test/support/peers.h"

namespace qeltest {

std::string qelsimPath() {
#if defined(__x86_64__)
    char self[4096];
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    self[n] = 0;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    std::string path = dir + "/../qelsim";
    return ::access(path.c_str(), X_OK) == 0 ? path : "";
#else
    return "";  // the target build's qelsim runs under the emulator only from the system tests
#endif
}

std::string bootToBanner(const std::string &qelsim, const std::vector<uint8_t> &flash) {
    qeltest::TempDir board;
    const std::string bytes(reinterpret_cast<const char *>(flash.data()), flash.size());
    if (!qeltest::writeHostFile(board.file("flash.bin"), bytes)) return "<no board>";
    qeltest::PeerProcess p;
    std::string pathFile = board.file("pty");
    if (!p.start({qelsim, "--board", board.path(), "--console", "pty", "--console-path-file",
                  pathFile, "--time-scale", "10"},
                 board.file("stderr")))
        return "<no qelsim>";
    if (!p.waitFile(pathFile)) return "<no console>";
    std::string path = qeltest::readHostFile(pathFile);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    return host::blockingHostCall([&] {
        int fd = hostterm::openTerminal(path);
        if (fd < 0) return std::string("<no terminal>");
        std::string seen;
        for (int i = 0; i < 600; ++i) {  // up to a minute
            seen += hostterm::readFor(fd, 1 << 20, 100);
            size_t made = seen.find("Made on ");
            if (made != std::string::npos && seen.find('\n', made) != std::string::npos) break;
        }
        hostterm::closeFd(fd);
        return seen;
    });
}

}  // namespace qeltest
