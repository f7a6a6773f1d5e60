#!/usr/bin/env python3
"""The SNMP agent's walk rate beside net-snmp's snmpd, in one run.

Boots qelsim (release build by default) on a fresh board folder, then walks with snmpwalk (v2c,
one GETNEXT per row) the board's agent from 1.3.6.1, which is its MIB-II and its private MIB, and
snmpd on a free loopback port from 1.3.6.1 for as many rows; both sides are timed alike, one
snmpwalk each from its start to its last row. One walk of each side comes first untimed (the
agent reads the VPD's code-level records once after its start). Then ROUNDS rounds, each walking
both one after the other. Prints each round's rows per second of both and their ratio (the
agent's in units of snmpd's), then the median and range of the ratios.

  tools/snmpwalk_rate.py [--qelsim PATH] [--rounds N]
"""
import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "test", "system"))
from qelsys import Control, free_udp_port  # noqa: E402

ROOT = "1.3.6.1"  # the agent's whole tree: MIB-II, then the private MIB


def walk(port, community, oid, limit=None):
    """Rows and seconds of one snmpwalk from `oid`, to its end or to its `limit`-th row."""
    args = ["snmpwalk", "-v2c", "-c", community, "-M", "/dev/null", "-m", "", "-On", "-Oq",
            "-t", "5", "-r", "1", f"127.0.0.1:{port}", oid]
    t0 = time.monotonic()
    p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    rows = 0
    for line in p.stdout:
        if line.startswith("."):
            rows += 1
            if limit is not None and rows >= limit:
                break
    seconds = time.monotonic() - t0
    if limit is not None and rows >= limit:
        p.kill()
    err = p.communicate(timeout=600)[1]
    if rows == 0 or (p.returncode != 0 and (limit is None or rows < limit)):
        sys.exit(f"snmpwalk of {oid} on port {port} failed after {rows} rows: {err[-300:]}")
    return rows, seconds


def boot(qelsim, folder):
    ctl_path = os.path.join(folder, "ctl")
    pty_file = os.path.join(folder, "pty")
    proc = subprocess.Popen(
        [qelsim, "--board", os.path.join(folder, "board"), "--control", ctl_path, "--console",
         "pty", "--console-path-file", pty_file, "--set", "snmp-port=0", "--set",
         f"snmp-trap-port={free_udp_port()}"], stdin=subprocess.DEVNULL,
        stdout=subprocess.DEVNULL, stderr=open(os.path.join(folder, "stderr"), "wb"))
    deadline = time.monotonic() + 120
    while not os.path.exists(pty_file) or not open(pty_file).read().strip():
        if time.monotonic() > deadline or proc.poll() is not None:
            sys.exit("qelsim did not start")
        time.sleep(0.05)
    console = os.open(open(pty_file).read().strip(), os.O_RDWR | os.O_NOCTTY)
    seen = b""
    while b"Enter username: " not in seen:  # the console read, so the start-up never waits
        if time.monotonic() > deadline:
            sys.exit("the board did not come to its login")
        if select.select([console], [], [], 0.5)[0]:
            seen = (seen + os.read(console, 4096))[-4096:]
    ctl = Control(ctl_path)
    community = "tarnix" + "".join(ctl.ask("mm read abe 6")[0].split()).upper()
    while (port := int(ctl.ask("snmp")[0].split()[1])) == 0:
        if time.monotonic() > deadline:
            sys.exit("the agent never took its port")
        time.sleep(0.1)
    ctl.close()
    return proc, console, port, community


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--qelsim", default=os.path.join(HERE, "..", "build", "native-release",
                                                    "qelsim"))
    ap.add_argument("--rounds", type=int, default=3)
    a = ap.parse_args()
    for tool in ("snmpwalk", "snmpd"):
        if shutil.which(tool) is None and not os.path.exists("/usr/sbin/snmpd"):
            sys.exit(f"no {tool} (net-snmp) on this host")
    folder = tempfile.mkdtemp(prefix="qel-walk-")
    proc = snmpd = None
    try:
        proc, console, port, community = boot(a.qelsim, folder)
        snmpd_port = free_udp_port()
        with open(os.path.join(folder, "snmpd.conf"), "w") as f:
            f.write(f"rocommunity {community} 127.0.0.1\n")
        snmpd = subprocess.Popen(
            [shutil.which("snmpd") or "/usr/sbin/snmpd", "-f", "-Ln", "-C", "-c",
             os.path.join(folder, "snmpd.conf"), "-M", "/dev/null", "-m", "", "-p",
             os.path.join(folder, "snmpd.pid"), f"udp:127.0.0.1:{snmpd_port}"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        agent_rows = walk(port, community, ROOT)[0]
        walk(snmpd_port, community, ROOT, agent_rows)
        ratios = []
        for r in range(a.rounds):
            rows, agent_s = walk(port, community, ROOT)
            got, ref_s = walk(snmpd_port, community, ROOT, rows)
            agent_rate, ref_rate = rows / agent_s, got / ref_s
            ratios.append(agent_rate / ref_rate)
            print(f"round {r + 1}: agent {rows} rows {agent_rate:.0f}/s, snmpd {got} rows "
                  f"{ref_rate:.0f}/s, ratio {ratios[-1]:.2f}")
        print(f"ratio median {statistics.median(ratios):.2f} range {min(ratios):.2f}-"
              f"{max(ratios):.2f} (goal: at least 1.0)")
    finally:
        for p in (snmpd, proc):
            if p is not None:
                p.terminate()
                p.wait()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
