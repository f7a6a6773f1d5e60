#!/usr/bin/python3
"""tools/run as a new user starts it: on a terminal (a pseudo-terminal's slave as standard input
and output), on a new board folder. It builds qelsim alone with the run preset (which configures
without the test and benchmark packages) and boots it; the console must reach the login prompt,
and Ctrl-] q must end qelsim with status 0. Exits non-zero otherwise."""

import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

BUILD_AND_BOOT = 1800  # seconds: a first build on a loaded machine, then the boot


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    work = tempfile.mkdtemp(prefix="qel-run-")
    master, slave = os.openpty()
    p = subprocess.Popen([os.path.join(root, "tools", "run"), "--board",
                          os.path.join(work, "board")], stdin=slave, stdout=slave, cwd=work)
    seen = b""
    deadline = time.monotonic() + BUILD_AND_BOOT
    try:
        while b"Enter username: " not in seen:
            if p.poll() is not None or time.monotonic() > deadline:
                sys.stdout.write(seen[-2000:].decode("latin-1"))
                print("\ntools/run: no login prompt (status %s)" % p.poll())
                return 1
            ready, _, _ = select.select([master], [], [], 1)
            if ready:
                seen += os.read(master, 65536)
        os.write(master, b"\x1dq")
        status = p.wait(60)
        print("tools/run: booted to the login prompt; Ctrl-] q ended it with status %d" % status)
        return 0 if status == 0 else 1
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
        os.close(master)
        os.close(slave)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
