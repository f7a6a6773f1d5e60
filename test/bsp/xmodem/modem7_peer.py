#!/usr/bin/python3
# The far end of a MODEM7 batch, on standard input and output (a pseudo-terminal):
#   modem7_peer.py send NAME DATAFILE   offers one file under the 11-character NAME, then ends
#   modem7_peer.py recv OUTDIR          takes files until the batch ends; each goes to
#                                       OUTDIR/<name as sent, blanks kept>
# XMODEM blocks of 128 bytes with the 8-bit sum. Exits 0 when the exchange went as expected.
import os
import select
import sys
import tty

SOH, EOT, ACK, NAK, CAN, SUB = 1, 4, 6, 0x15, 0x18, 0x1A


def get(timeout=10.0, may_time_out=False):
    r, _, _ = select.select([0], [], [], timeout)
    if not r:
        if may_time_out:
            return None
        raise SystemExit('timeout')
    b = os.read(0, 1)
    if not b:
        raise SystemExit('end of input')
    return b[0]


def put(*values):
    os.write(1, bytes(values))


def wait_for(value):
    while get() != value:
        pass


def send(name, data):
    wait_for(NAK)
    put(ACK)
    total = 0
    for ch in name.encode() + bytes([SUB]):
        put(ch)
        total += ch
        if ch != SUB and get() != ACK:
            raise SystemExit('name character not acknowledged')
    if get() != total & 0xFF:
        raise SystemExit('bad name checksum')
    put(ACK)
    wait_for(NAK)
    block = 1
    for i in range(0, len(data), 128):
        part = data[i:i + 128].ljust(128, bytes([SUB]))
        while True:
            os.write(1, bytes([SOH, block & 0xFF, 255 - (block & 0xFF)]) + part +
                     bytes([sum(part) & 0xFF]))
            if get() == ACK:
                break
        block += 1
    put(EOT)
    while get() != ACK:
        put(EOT)
    wait_for(NAK)  # the receiver asks for the next name: the batch is over
    put(ACK, EOT)
    get()


def recv(outdir):
    while True:
        put(NAK)  # again each second: the sender's switch to raw mode may drop one
        if get(1.0, True) != ACK:
            continue
        first = get()
        if first == EOT:
            return
        name = [first]
        put(ACK)
        while True:
            ch = get()
            if ch == SUB:
                break
            name.append(ch)
            put(ACK)
        put((sum(name) + SUB) & 0xFF)
        if get() != ACK:
            raise SystemExit('name not confirmed')
        data = b''
        expected = 1
        put(NAK)
        while True:
            c = get(1.0, True)
            if c is None and expected == 1:
                put(NAK)
                continue
            if c == EOT:
                put(ACK)
                break
            if c != SOH:
                continue
            head = bytes([get(), get()])
            part = bytes(get() for _ in range(128))
            check = get()
            if head[0] == expected & 0xFF and sum(part) & 0xFF == check:
                data += part
                expected += 1
            put(ACK)
        with open(os.path.join(outdir, bytes(name).decode()), 'wb') as f:
            f.write(data)


tty.setraw(0)
if sys.argv[1] == 'send':
    with open(sys.argv[3], 'rb') as f:
        send(sys.argv[2], f.read())
else:
    recv(sys.argv[2])
