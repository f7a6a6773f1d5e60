#!/usr/bin/python3
# A sender that knows only the 8-bit sum, on the far end of the console (the test presses Enter
# for it): it never answers the receiver's 'C'. It counts the 'C's until five CANs came and
# writes "<C count> <CAN count>" to the file named by its first argument.
import os
import sys
import termios
import tty

# At once, without the flush of pending input: the receiver's first 'C' may already be there.
tty.setraw(0, termios.TCSANOW)
c_count = 0
cans = 0
while cans < 5:
    b = os.read(0, 1)
    if not b:
        break
    if b == b'\x18':
        cans += 1
    elif b == b'C' and cans == 0:
        c_count += 1
with open(sys.argv[1], 'w') as f:
    f.write('%d %d\n' % (c_count, cans))
