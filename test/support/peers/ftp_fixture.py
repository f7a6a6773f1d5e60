#!/usr/bin/python3
"""A fixture FTP server that misbehaves on purpose, recording every command it receives.

Usage: ftp_fixture.py PORT LOG MODE
  nodata     answers RETR/STOR with 150 but never opens the data connection
  stranger   answers 150 and connects to the data port from 127.0.0.2 (not the control peer)
  transient  answers every RETR/STOR with 450 (try again)
  badpass    refuses every password with 530
The log gets one line per command (passwords too: it is the server's own record).
"""
import socket
import sys
import threading


def serve(conn, log, mode):
    f = conn.makefile("rwb", buffering=0)

    def reply(text):
        f.write((text + "\r\n").encode())

    reply("220 fixture ready")
    port_addr = None
    while True:
        line = f.readline()
        if not line:
            break
        cmd = line.decode(errors="replace").rstrip("\r\n")
        with open(log, "a") as out:
            out.write(cmd + "\n")
        verb = cmd.split(" ", 1)[0].upper()
        arg = cmd[len(verb) + 1:]
        if verb == "USER":
            reply("331 password please")
        elif verb == "PASS":
            reply("530 login incorrect" if mode == "badpass" else "230 logged in")
        elif verb in ("TYPE", "CWD"):
            reply("200 ok")
        elif verb == "PORT":
            parts = [int(x) for x in arg.split(",")]
            port_addr = (".".join(map(str, parts[:4])), parts[4] * 256 + parts[5])
            reply("200 PORT ok")
        elif verb in ("RETR", "STOR", "APPE", "NLST"):
            if mode == "transient":
                reply("450 busy, try again")
            elif mode == "stranger" and port_addr:
                reply("150 opening data connection")
                try:
                    s = socket.socket()
                    s.bind(("127.0.0.2", 0))
                    s.connect(port_addr)
                    s.sendall(b"not from the control peer\n")
                    s.close()
                except OSError:
                    pass
            else:
                reply("150 opening data connection")
        elif verb == "QUIT":
            reply("221 bye")
            break
        else:
            reply("502 not here")
    conn.close()


def main():
    port, log, mode = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.1", port))
    srv.listen(5)
    while True:
        conn, _ = srv.accept()
        threading.Thread(target=serve, args=(conn, log, mode), daemon=True).start()


if __name__ == "__main__":
    main()
