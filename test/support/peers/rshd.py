#!/usr/bin/python3
"""A fixture rsh server: speaks the rsh protocol and records what it receives.

Usage: rshd.py PORT ROOT LOG

For each command it logs one JSON line: the users, the command text, its words as a POSIX shell
splits them (shlex), and - for commands without redirection - the words as /bin/sh itself passes
them on (printf '%s\\0' in place of the program, run in an empty scratch folder). It then carries
out the few commands the remote-file layer sends (cat, cat >, cat >>, ls, rm -f, mv -f, mkdir,
rmdir) on files under ROOT, without any shell, and reports errors on the error channel.
"""
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading


def read_field(conn):
    data = b""
    while True:
        c = conn.recv(1)
        if not c:
            raise EOFError
        if c == b"\0":
            return data.decode(errors="replace")
        data += c


def inside(root, name):
    path = os.path.realpath(os.path.join(root, name))
    if path != root and not path.startswith(root + os.sep):
        raise PermissionError("outside the served folder: " + name)
    return path


def sh_words(rest, scratch):
    out = subprocess.run(["/bin/sh", "-c", "printf '%s\\0' " + rest], cwd=scratch,
                         capture_output=True, env={"PATH": "/usr/bin:/bin"}, timeout=10)
    return out.stdout.decode(errors="replace").split("\0")[:-1]


def run(words, root, conn, err):
    def names(ws):
        return [w for w in ws if w != "--"]
    prog = words[0]
    if prog == "cat" and len(words) == 3 and words[1] in (">", ">>"):
        with open(inside(root, words[2]), "ab" if words[1] == ">>" else "wb") as f:
            while True:
                chunk = conn.recv(4096)
                if not chunk:
                    break
                f.write(chunk)
    elif prog == "cat":
        for n in names(words[1:]):
            with open(inside(root, n), "rb") as f:
                conn.sendall(f.read())
    elif prog == "ls":
        args = names(words[1:])
        target = inside(root, args[-1])
        if os.path.isdir(target):
            entries = sorted(os.listdir(target))
        elif os.path.exists(target):
            entries = [args[-1]]
        else:
            raise FileNotFoundError("ls: cannot access '%s': No such file or directory" % args[-1])
        sep = "\n" if "-1" in words else "  "
        conn.sendall((sep.join(entries) + "\n").encode())
    elif prog == "rm":
        for n in names(words[2:]):
            try:
                os.remove(inside(root, n))
            except FileNotFoundError:
                pass
    elif prog == "mv":
        a, b = names(words[2:])
        os.replace(inside(root, a), inside(root, b))
    elif prog == "mkdir":
        os.mkdir(inside(root, names(words[1:])[0]))
    elif prog == "rmdir":
        os.rmdir(inside(root, names(words[1:])[0]))
    else:
        raise ValueError("command not served: " + prog)


def serve(conn, addr, root, log, scratch):
    err = None
    try:
        port = int(read_field(conn) or "0")
        locuser, remuser, cmd = read_field(conn), read_field(conn), read_field(conn)
        if port:
            err = socket.socket()
            err.bind(("127.0.0.1", 0))
            err.connect((addr[0], port))
        try:
            words = shlex.split(cmd)
        except ValueError:
            words = []
        record = {"locuser": locuser, "remuser": remuser, "cmd": cmd, "words": words}
        if words and ">" not in words and ">>" not in words:
            record["sh_words"] = sh_words(cmd.split(" ", 1)[1] if " " in cmd else "", scratch)
        with open(log, "a") as out:
            out.write(json.dumps(record) + "\n")
        conn.sendall(b"\0")
        try:
            run(words, root, conn, err)
        except Exception as e:  # reported as the remote command would
            if err:
                err.sendall((str(e) + "\n").encode())
    except (EOFError, OSError):
        pass
    finally:
        if err:
            err.close()
        conn.close()


def main():
    port, root, log = int(sys.argv[1]), os.path.realpath(sys.argv[2]), sys.argv[3]
    scratch = tempfile.mkdtemp(prefix="rshd-scratch-")
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(0))
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(5)
    try:
        while True:
            conn, addr = srv.accept()
            threading.Thread(target=serve, args=(conn, addr, root, log, scratch),
                             daemon=True).start()
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
