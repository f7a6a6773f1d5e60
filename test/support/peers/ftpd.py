#!/usr/bin/python3
"""A real FTP server for the tests (pyftpdlib) on 127.0.0.1.

Usage: ftpd.py PORT HOME USER PASSWORD
"""
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import ThreadedFTPServer


def main():
    port, home, user, password = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    auth = DummyAuthorizer()
    auth.add_user(user, password, home, perm="elradfmwMT")
    handler = FTPHandler
    handler.authorizer = auth
    handler.banner = "qel test ftpd ready"
    server = ThreadedFTPServer(("127.0.0.1", port), handler)
    logging.basicConfig(level=logging.INFO, stream=sys.stderr)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    main()
