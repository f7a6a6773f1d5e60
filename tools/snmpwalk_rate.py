#!/usr/bin/env python3
"""The SNMP agent's walk rate beside net-snmp's snmpd, in one run.

Boots qelsim (release build by default) on a fresh board folder, then walks with snmpwalk (v2c,
one GETNEXT per row) the private MIB and MIB-II of the board's agent, and snmpd on a free
loopback port from 1.3.6.1 for as many rows; ROUNDS rounds, each walking both one after the other.
Prints each round's rows per second of both and their ratio (the agent's in units of snmpd's),
then the median and range of the ratios.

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

PRIVATE = "1.3.6.1.4.1.32473.6.215"
MIB2 = "1.3.6.1.2.1"


def walk(port, community, oid, limit=None):
    """Rows and seconds of one snmpwalk (at most `limit` rows: -Cc off, stopped by count)."""
    args = ["snmpwalk", "-v2c", "-c", community, "-M", "/dev/null", "-m", "", "-On", "-Oq",
            "-t", "5", "-r", "1", f"127.0.0.1:{port}", oid]
    t0 = time.monotonic()
    r = subprocess.run(args, capture_output=True, text=True, timeout=600)
    seconds = time.monotonic() - t0
    rows = [l for l in r.stdout.splitlines() if l.startswith(".")]
    if r.returncode != 0 or not rows:
        sys.exit(f"snmpwalk of {oid} failed: {r.stdout[-300:]}{r.stderr[-300:]}")
    return len(rows), seconds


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
        ratios = []
        for r in range(a.rounds):
            n1, s1 = walk(port, community, PRIVATE)
            n2, s2 = walk(port, community, MIB2)
            agent_rows, agent_s = n1 + n2, s1 + s2
            # snmpd over as many rows: its walk from 1.3.6.1, cut to the agent's count.
            args = ["snmpwalk", "-v2c", "-c", community, "-M", "/dev/null", "-m", "", "-On",
                    "-Oq", "-t", "5", "-r", "1", f"127.0.0.1:{snmpd_port}", "1.3.6.1"]
            t0 = time.monotonic()
            p = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
            got = 0
            for line in p.stdout:
                if line.startswith("."):
                    got += 1
                    if got >= agent_rows:
                        break
            ref_s = time.monotonic() - t0
            p.kill()
            p.wait()
            agent_rate, ref_rate = agent_rows / agent_s, got / ref_s
            ratios.append(agent_rate / ref_rate)
            print(f"round {r + 1}: agent {agent_rows} rows {agent_rate:.0f}/s, snmpd {got} rows "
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
