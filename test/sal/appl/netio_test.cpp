// Remote files against real peers on loopback: an FTP server (pyftpdlib), tftpd-hpa, and a fixture
// rsh daemon that records what it receives and checks it with /bin/sh.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

#include "host/os/net/ftp.h"
#include "host/os/internal/host_hooks.h"
#include "host/os/io/iosys.h"
#include "sal/appl/file.h"
#include "sal/appl/io.h"
#include "sal/appl/netio.h"
#include "test/support/capture.h"
#include "test/support/peers.h"

namespace {

// Runs once before the first test of the program, because the tests print through the console
// layer and its lock must exist by then.
class ConsoleUp : public testing::Environment {
    void SetUp() override { sal_console_init(); }
};
// Registered while globals are initialised, ahead of RUN_ALL_TESTS. GoogleTest takes ownership of
// the object, so nothing here may delete it.
const testing::Environment *const consoleUp = testing::AddGlobalTestEnvironment(new ConsoleUp);

std::string peerScript(const char *name) {
    return qeltest::sourceDir() + "/test/support/peers/" + name;
}

// As 131 is odd, each run of 256 bytes holds every byte value, including NUL, \r and \n. The i /
// 256 term moves the pattern on by one in each run (byte 0 is 0, byte 256 is 1); without it all
// runs would be equal and a lost or doubled block could pass unseen.
std::string binaryData(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + i / 256) & 0xFF);
    return s;
}

// True only if the open, the full length and the close all succeed. The file is closed before the
// count is looked at, so a short write does not leave it open.
bool writeRemote(const std::string &name, const std::string &data, const char *mode = "w") {
    vx::FILE *fp = sal_fopen(name.c_str(), mode);
    if (fp == nullptr) return false;
    size_t n = vx::fwrite(data.data(), 1, data.size(), fp);
    int r = sal_fclose(fp);
    return n == data.size() && r == 0;
}

// The close result counts as much as the data: over the remote shell a missing file opens and
// reads as empty, and the failure comes out at the close.
bool readRemote(const std::string &name, std::string &out) {
    vx::FILE *fp = sal_fopen(name.c_str(), "r");
    if (fp == nullptr) return false;
    out.clear();
    char buf[1000];
    size_t n;
    while ((n = vx::fread(buf, 1, sizeof buf, fp)) > 0) out.append(buf, n);
    return sal_fclose(fp) == 0;
}

// ---- FTP ----------------------------------------------------------------------------------------
class FtpFiles : public testing::Test {
  protected:
    // Skips before logDir_ is made. TearDown still runs after a skip, but it reads the log only
    // when the test has failed, so the null pointer is not followed.
    void SetUp() override {
        if (qeltest::runCommand("/usr/bin/python3 -c 'import pyftpdlib'").status != 0)
            GTEST_SKIP() << "python3-pyftpdlib missing";
        logDir_ = std::make_unique<qeltest::TempDir>();
        port_ = qeltest::freePort(false);
        ASSERT_TRUE(server_.start({"/usr/bin/python3", peerScript("ftpd.py"), std::to_string(port_),
                                   home_.path(), "u", "p"},
                                  logDir_->file("ftpd.log")));
        // Waits until the server accepts connections; otherwise the first transfer could come
        // before it listens.
        ASSERT_TRUE(server_.waitTcp(port_)) << qeltest::readHostFile(logDir_->file("ftpd.log"));
        // Points the FTP client at the free port chosen above, as the default port 21 needs
        // privileges and may be in use.
        host::setSetting("ftp-port", std::to_string(port_));
    }
    void TearDown() override {
        // The server is stopped first, so that its log is complete when it is printed.
        server_.stop();
        if (HasFailure())
            std::fprintf(stderr, "%s", qeltest::readHostFile(logDir_->file("ftpd.log")).c_str());
    }
    std::string local(const std::string &f) { return qeltest::readHostFile(home_.file(f)); }
    bool exists(const std::string &f) { return std::filesystem::exists(home_.file(f)); }

    qeltest::TempDir home_;
    std::unique_ptr<qeltest::TempDir> logDir_;
    qeltest::PeerProcess server_;
    int port_ = 0;
};

// Names have the form user%password@host:file, with the user u and the password p that the server
// was started with. The results are checked in the server's directory on the host, not just by
// reading back through the same layer.
TEST_F(FtpFiles, WritesReadsAppendsListsAndRenames) {
    std::string data = binaryData(150000);
    ASSERT_TRUE(writeRemote("u%p@127.0.0.1:f", data));
    EXPECT_EQ(local("f"), data);
    std::string back;
    ASSERT_TRUE(readRemote("u%p@127.0.0.1:f", back));
    EXPECT_EQ(back, data);
    // The \r\n has to arrive unchanged, which shows that the transfer is binary and does not
    // convert line ends.
    ASSERT_TRUE(writeRemote("u%p@127.0.0.1:f", "tail\r\n", "a"));
    EXPECT_EQ(local("f"), data + "tail\r\n");

    // Together with f this makes five files, one more than fits on a line of the listing.
    for (const char *n : {"b1", "b2", "b3", "b4"})
        ASSERT_TRUE(writeRemote(std::string("u%p@127.0.0.1:") + n, n));
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(sal_ls("u%p@127.0.0.1:", nullptr), 0);  // an empty file part lists "."
        std::string text = out.text();
        // Five names: four on the first line, one on the second, in 19-column fields.
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1)
            lines.push_back(text.substr(start, nl - start));
        ASSERT_EQ(lines.size(), 2u) << text;
        // Each name takes 19 columns and a blank, so four names make 80 characters and the fifth
        // makes 20.
        EXPECT_EQ(lines[0].size(), 4u * 20u);
        EXPECT_EQ(lines[1].size(), 20u);
        // The name is padded to 20 characters: b1 is followed by 19 - 2 + 1 = 18 blanks.
        for (const char *n : {"b1", "b2", "b3", "b4", "f"})
            EXPECT_NE(text.find(std::string(n) + std::string(19 - std::strlen(n) + 1, ' ')),
                      std::string::npos)
                << n;
    }

    ASSERT_EQ(sal_mkdir("u%p@127.0.0.1:sub"), 0);
    // The new name is a plain path on the same server, without user and host.
    EXPECT_EQ(sal_rename("u%p@127.0.0.1:f", "sub/g"), 0);
    EXPECT_FALSE(exists("f"));
    EXPECT_EQ(local("sub/g"), data + "tail\r\n");
    sal_dir_t *d = sal_opendir("u%p@127.0.0.1:sub");
    ASSERT_NE(d, nullptr);
    sal_dirent *e = sal_readdir(d);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->d_name, "g");
    // One entry and then the end: the names . and .. are not handed out.
    EXPECT_EQ(sal_readdir(d), nullptr);
    sal_closedir(d);
    // The directory has to be empty before it can be removed.
    EXPECT_EQ(sal_remove("u%p@127.0.0.1:sub/g"), 0);
    EXPECT_EQ(sal_rmdir("u%p@127.0.0.1:sub"), 0);
    EXPECT_FALSE(exists("sub"));
}

TEST_F(FtpFiles, RemoteRefusalsAreFailures) {
    qeltest::CaptureStdout out;
    EXPECT_EQ(sal_remove("u%p@127.0.0.1:missing"), -1);
    EXPECT_EQ(sal_rmdir("u%p@127.0.0.1:missing"), -1);
    EXPECT_EQ(sal_rename("u%p@127.0.0.1:missing", "other"), -1);
    // The first mkdir succeeds, so the second is refused because the directory exists and not for
    // some other reason.
    ASSERT_EQ(sal_mkdir("u%p@127.0.0.1:dup"), 0);
    EXPECT_EQ(sal_mkdir("u%p@127.0.0.1:dup"), -1);
    // Refused for the form of the destination, which names a user and host again.
    EXPECT_EQ(sal_rename("u%p@127.0.0.1:dup", "u%p@127.0.0.1:x"), -1);
    std::string text = out.text();
    EXPECT_NE(text.find("netio_remove: FTP connection failed to host 127.0.0.1\n"),
              std::string::npos);
    EXPECT_NE(text.find("netio_rename: FTP connection failed to host 127.0.0.1\n"),
              std::string::npos);
    EXPECT_NE(text.find("Error: Destination must be plain pathname\n"), std::string::npos);
    // A wrong password fails the open with the layer's message, and no slot stays in use.
    out.clear();
    // The open itself fails here, because the login comes before any data.
    EXPECT_EQ(sal_fopen("u%wrong@127.0.0.1:f", "r"), nullptr);
    EXPECT_EQ(errno, EIO);
    EXPECT_NE(out.text().find("netio_open: FTP transfer failed for host 127.0.0.1\n"),
              std::string::npos);
    // The text printed about the failure must not show the password.
    EXPECT_EQ(out.text().find("wrong"), std::string::npos);
}

TEST_F(FtpFiles, OpenFileLimitAndModeErrors) {
    ASSERT_TRUE(writeRemote("u%p@127.0.0.1:r", "read me"));
    std::vector<int> fds;
    // Takes every slot the layer has, so the open after the loop must be the first to fail.
    for (int i = 0; i < MAX_NETIO_OPEN; ++i) {
        int fd = netio_open("u%p@127.0.0.1:r", vx::O_RDONLY, 0);
        ASSERT_GE(fd, 0) << i;
        EXPECT_EQ(netio_valid_fd(fd), 1);
        fds.push_back(fd);
    }
    errno = 0;
    EXPECT_EQ(netio_open("u%p@127.0.0.1:r", vx::O_RDONLY, 0), -1);
    // 24 is EMFILE, too many open files. The numbers 22, 9 and 2 further down are EINVAL, EBADF
    // and ENOENT.
    EXPECT_EQ(errno, 24);
    for (int fd : fds) {
        char buf[16];
        // "read me" has 7 bytes. Each descriptor delivers the whole file, so the open files do not
        // share a position.
        EXPECT_EQ(vx::read(fd, buf, sizeof buf), 7);
        EXPECT_EQ(netio_close(fd), 0);
        EXPECT_EQ(netio_valid_fd(fd), 0);
    }
    struct Case {
        const char *what;
        int result;
        int err;
    };
    errno = 0;
    // The members of a braced list are evaluated from left to right, so errno is read after the
    // call has set it. It is cleared before each case, so an old value can't pass for a new one.
    Case rw{"read-write", netio_open("u%p@127.0.0.1:r", vx::O_RDWR, 0), errno};
    errno = 0;
    vx::FILE *bad = netio_fopen("u%p@127.0.0.1:r", "x");
    Case mode{"mode x", bad == nullptr ? -1 : 0, errno};
    errno = 0;
    // fds[0] was closed in the loop above, so it no longer names an open remote file.
    Case unknownFd{"close unknown", netio_close(fds[0]), errno};
    vx::FILE *local = vx::fopen("/null", "r");
    errno = 0;
    // The stream belongs to another device. The layer refuses it and leaves it open, so it still
    // has to be closed with vx::fclose.
    Case foreign{"fclose foreign", netio_fclose(local), errno};
    vx::fclose(local);
    for (const Case &c : {rw, mode, unknownFd, foreign}) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, -1);
    }
    EXPECT_EQ(rw.err, 22);
    EXPECT_EQ(mode.err, 22);
    EXPECT_EQ(unknownFd.err, 9);
    EXPECT_EQ(foreign.err, 9);
}

TEST(NetioNames, ParseErrorsAndDefaults) {
    // Clears the default user, password and host, as the first two cases are errors only when
    // nothing can fill in the missing parts.
    netio_defaults("", "", "");
    struct Case {
        const char *name;
        const char *message;
    } cases[] = {
        {"file", "netio: Insufficient filename spec (user[%pass]@host:file)\n"},
        {"host:file", "netio: Insufficient filename spec (user[%pass]@host:file)\n"},
        {"u%p:f", "netio: Filename syntax error (user[%pass]@host:file)\n"},
        {"u@h", "netio: Filename syntax error (user[%pass]@host:file)\n"},
        {"u@h:a\rb", "netio: Control characters are not allowed in a remote file name\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qeltest::CaptureStdout out;
        errno = 0;
        EXPECT_EQ(netio_open(c.name, vx::O_RDONLY, 0), -1);
        // Every syntax error gives ENOENT, so the cases differ in their message only.
        EXPECT_EQ(errno, 2);
        EXPECT_EQ(out.text(), c.message);
    }
    // The verbose trace never shows the password.
    uint32_t mask = debugk_enable(DK_VERBOSE);
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(netio_ls("tftp@h:x", nullptr), -1);  // parsed, then refused: no network
        EXPECT_NE(out.text().find("  Method: tftp\n"), std::string::npos) << out.text();
        out.clear();
        // The setting outlasts this test; the FTP fixture sets its own port before each of its
        // tests. The failed connection is wanted, since the trace is printed all the same.
        host::setSetting("ftp-port", "1");  // nothing listens there
        EXPECT_EQ(netio_remove("me%hidden@127.0.0.1:x"), -1);
        EXPECT_EQ(out.text().find("hidden"), std::string::npos) << out.text();
        EXPECT_NE(out.text().find("  Method: ftp\n"), std::string::npos);
    }
    // mask holds what debugk_enable returned, the classes as they were before DK_VERBOSE was
    // added.
    debugk_select(mask);
}

// ---- TFTP ---------------------------------------------------------------------------------------
class TftpFiles : public testing::Test {
  protected:
    // in.tftpd confines itself to the served directory with chroot, which takes root.
    void SetUp() override {
        if (geteuid() != 0 || !qeltest::haveProgram("in.tftpd"))
            GTEST_SKIP() << "tftpd-hpa as root";
        // The daemon gives up root and serves as another user, who must be able to create files
        // here.
        std::filesystem::permissions(dir_.path(), std::filesystem::perms::all);
        port_ = qeltest::freePort(true);
        // -L keeps the daemon in the foreground, so that it stays the process that stop() ends; -c
        // lets clients create new files.
        ASSERT_TRUE(server_.start({"/usr/sbin/in.tftpd", "-L", "-c", "-p", "-s", dir_.path(), "-a",
                                   "127.0.0.1:" + std::to_string(port_)}));
        host::setSetting("tftp-port", std::to_string(port_));
        // TFTP runs over UDP, so there is no connection to try as waitTcp does for the other
        // servers, and a fixed wait has to do.
        qeltest::runCommand("sleep 0.3");  // the daemon binds its port
    }
    void TearDown() override { server_.stop(); }
    qeltest::TempDir dir_;
    qeltest::PeerProcess server_;
    int port_ = 0;
};

// The user name tftp is what selects the protocol.
TEST_F(TftpFiles, ReadsAndWritesAsUserTftp) {
    // TFTP sends blocks of 512 bytes and ends with a shorter one. 5000 is 9 * 512 + 392, so the
    // last block has 392 bytes; 1024 is 2 * 512 and needs an empty third block; size 0 is a single
    // empty block.
    for (size_t size :
         {size_t{5000}, size_t{1024}, size_t{0}}) {  // a short last block, an empty one
        SCOPED_TRACE(size);
        std::string data = binaryData(size);
        ASSERT_TRUE(writeRemote("tftp@127.0.0.1:up.bin", data));
        EXPECT_EQ(qeltest::readHostFile(dir_.file("up.bin")), data);
        std::string back;
        ASSERT_TRUE(readRemote("tftp@127.0.0.1:up.bin", back));
        EXPECT_EQ(back, data);
    }
    qeltest::CaptureStdout out;
    EXPECT_EQ(sal_fopen("tftp@127.0.0.1:missing.bin", "r"), nullptr);
    EXPECT_EQ(out.text(), "netio_open: TFTP transfer failed for host 127.0.0.1\n");
}

TEST_F(TftpFiles, RefusesWhatTftpCannotDo) {
    struct Case {
        // All operations are brought to the same int result; sal_opendir, which returns a pointer,
        // is turned into -1 for null.
        std::function<int()> op;
        const char *message;
    } cases[] = {
        {[] { return sal_ls("tftp@127.0.0.1:x", nullptr); },
         "netio_ls: cannot list files on TFTP connections\nls: Listing failed.\n"},
        {[] { return sal_remove("tftp@127.0.0.1:x"); },
         "netio_remove: cannot remove files on TFTP connections\n"},
        {[] { return sal_rename("tftp@127.0.0.1:x", "y"); },
         "netio_rename: cannot rename files on TFTP connections\n"},
        {[] { return sal_mkdir("tftp@127.0.0.1:x"); },
         "netio_mkdir: cannot make directories on TFTP connections\n"},
        {[] { return sal_rmdir("tftp@127.0.0.1:x"); },
         "netio_rmdir: cannot remove directories on TFTP connections\n"},
        {[] { return sal_opendir("tftp@127.0.0.1:x") == nullptr ? -1 : 0; },
         "netio_opendir: cannot open directories on TFTP connections\n"},
    };
    for (const Case &c : cases) {
        qeltest::CaptureStdout out;
        EXPECT_EQ(c.op(), -1);
        // The whole output is compared, so a refused operation may print nothing beyond its
        // message. For the listing, sal_ls adds a second line of its own.
        EXPECT_EQ(out.text(), c.message);
    }
}

// ---- remote shell -------------------------------------------------------------------------------
class RshFiles : public testing::Test {
  protected:
    // The daemon works in a subdirectory, so its logs, which lie beside it in dir_, do not show up
    // among the remote files.
    void SetUp() override {
        std::filesystem::create_directory(root());
        port_ = qeltest::freePort(false);
        ASSERT_TRUE(server_.start({"/usr/bin/python3", peerScript("rshd.py"), std::to_string(port_),
                                   root(), dir_.file("rsh.log")},
                                  dir_.file("rshd.out")));
        ASSERT_TRUE(server_.waitTcp(port_)) << qeltest::readHostFile(dir_.file("rshd.out"));
        host::setSetting("rsh-port", std::to_string(port_));
        // Sets the default user and host for names that leave them out. The defaults are global,
        // so TearDown clears them for the tests that follow.
        netio_defaults("bob", "", "127.0.0.1");
    }
    void TearDown() override {
        server_.stop();
        netio_defaults("", "", "");
    }
    std::string root() { return dir_.file("root"); }
    // One line for each request the daemon has recorded. A log file that does not exist gives an
    // empty list, which is how a test sees that nothing was sent.
    std::vector<std::string> log() {
        std::vector<std::string> lines;
        std::ifstream in(dir_.file("rsh.log"));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
    // The JSON text of a list of words, as the fixture writes it (names here need no escapes
    // beyond quotes and backslashes).
    static std::string jsonList(const std::vector<std::string> &words) {
        std::string s = "[";
        for (size_t i = 0; i < words.size(); ++i) {
            // The comma and blank between the words match the default output of Python's json
            // module; the log is searched as text, so the spacing has to agree.
            if (i) s += ", ";
            s += '"';
            for (char c : words[i]) {
                // A name with "name" in it becomes \"name\" in the JSON text.
                if (c == '"' || c == '\\') s += '\\';
                s += c;
            }
            s += '"';
        }
        return s + "]";
    }
    qeltest::TempDir dir_;
    qeltest::PeerProcess server_;
    int port_ = 0;
};

TEST_F(RshFiles, NamesArriveAsOneLiteralArgument) {
    // Holds both kinds of quotes, blanks, two forms of command substitution, and the characters
    // for background, pipe and redirection. Any of them left unquoted would change the command or
    // split the name.
    const std::string name = "it's a \"name\"; with $(touch pwned) and `touch pwned2` & | > x";
    ASSERT_TRUE(writeRemote("bob@127.0.0.1:" + name, "payload"));
    EXPECT_EQ(qeltest::readHostFile(root() + "/" + name), "payload");
    // The remote-file layer itself takes the default user for a name without one.
    vx::FILE *fp = netio_fopen(("127.0.0.1:" + name).c_str(), "r");
    // The host is given and the user is not, so bob comes from the defaults of the fixture.
    ASSERT_NE(fp, nullptr);
    char buf[32] = {};
    // One byte less than the buffer, so that the zero it was filled with still ends the string.
    EXPECT_EQ(vx::fread(buf, 1, sizeof buf - 1, fp), 7u);
    EXPECT_STREQ(buf, "payload");
    EXPECT_EQ(netio_fclose(fp), 0);
    ASSERT_EQ(sal_remove(("bob@127.0.0.1:" + name).c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(root() + "/" + name));

    std::vector<std::string> lines = log();
    // One request each for the write, the read and the remove, in this order, which the indexes
    // below rely on.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("\"locuser\": \"bob\", \"remuser\": \"bob\""), std::string::npos);
    EXPECT_NE(lines[0].find("\"words\": " + jsonList({"cat", ">", name})), std::string::npos)
        << lines[0];
    // What /bin/sh itself makes of the read and remove commands: the name is one word.
    EXPECT_NE(lines[1].find("\"sh_words\": " + jsonList({"--", name})), std::string::npos)
        << lines[1];
    // The -- ends the options, so a name that starts with a dash is still taken as a name.
    EXPECT_NE(lines[2].find("\"sh_words\": " + jsonList({"-f", "--", name})), std::string::npos)
        << lines[2];
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(RshFiles, ControlCharactersAreRefusedBeforeAnythingIsSent) {
    // A newline would end the remote command and start another; tab and DEL (0x7f) are refused by
    // the same rule.
    for (const char *name :
         {"bob@127.0.0.1:a\nrm -rf x", "bob@127.0.0.1:tab\there", "bob@127.0.0.1:del\x7f"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(sal_fopen(name, "w"), nullptr);
        EXPECT_EQ(sal_remove(name), -1);
        EXPECT_EQ(sal_mkdir(name), -1);
    }
    // The source name is fine here, so it is the new name that gets refused; the next line does
    // the same with the options of a listing.
    EXPECT_EQ(sal_rename("bob@127.0.0.1:ok", "bad\nname"), -1);
    EXPECT_EQ(netio_ls("bob@127.0.0.1:ok", "-l\n"), -1);
    EXPECT_TRUE(log().empty());
    char buf[64];
    EXPECT_EQ(netio_shell_quote("a\x01", buf, sizeof buf), -1);
    // A single-quoted shell string can't contain a single quote, so the quoting closes the string,
    // adds \' and opens it again. For it's that gives 4 + 2 + 3 = 9 characters, the ending zero
    // not counted.
    EXPECT_EQ(netio_shell_quote("it's", buf, sizeof buf), 9);
    EXPECT_STREQ(buf, "'it'\\''s'");
}

TEST_F(RshFiles, ListsRenamesAndReportsRemoteFailures) {
    ASSERT_TRUE(writeRemote("bob@127.0.0.1:one", "1"));
    ASSERT_EQ(sal_mkdir("bob@127.0.0.1:d"), 0);
    // The blank in the new name shows that the destination is quoted as well as the source.
    EXPECT_EQ(sal_rename("bob@127.0.0.1:one", "d/two words"), 0);
    EXPECT_EQ(qeltest::readHostFile(root() + "/d/two words"), "1");
    {
        qeltest::CaptureStdout out;
        EXPECT_EQ(sal_ls("bob@127.0.0.1:d", nullptr), 0);
        EXPECT_EQ(out.text(), "two words\n");  // the remote listing, line by line
    }
    sal_dir_t *dir = sal_opendir("bob@127.0.0.1:d");
    ASSERT_NE(dir, nullptr);
    sal_dirent *e = sal_readdir(dir);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->d_name, "two words");
    sal_closedir(dir);

    // This capture lasts to the end of the test and collects the messages of all four failing
    // calls.
    qeltest::CaptureStdout out;
    EXPECT_EQ(sal_mkdir("bob@127.0.0.1:d"), -1);  // exists: the remote side says so
    // The directory still holds the file that was renamed into it.
    EXPECT_EQ(sal_rmdir("bob@127.0.0.1:d"), -1);  // not empty
    EXPECT_EQ(sal_rename("bob@127.0.0.1:nothing", "x"), -1);
    EXPECT_EQ(sal_ls("bob@127.0.0.1:nothing", nullptr), -1);
    std::string text = out.text();
    // The text after the host comes from the remote system and may differ between systems, so only
    // the part before it is compared.
    EXPECT_NE(text.find("netio_mkdir: failed on host 127.0.0.1: "), std::string::npos) << text;
    EXPECT_NE(text.find("netio_rmdir: failed on host 127.0.0.1: "), std::string::npos) << text;
    EXPECT_NE(text.find("netio_rename: failed on host 127.0.0.1: "), std::string::npos) << text;
    EXPECT_NE(text.find("ls: Listing failed.\n"), std::string::npos) << text;
    out.clear();
    std::string back;
    // Unlike with FTP, the open succeeds, because the remote command only fails once it runs.
    EXPECT_FALSE(readRemote("bob@127.0.0.1:nothing", back));  // the close reports it
    EXPECT_NE(out.text().find("netio_close: "), std::string::npos);
}

}  // namespace
