#!/usr/bin/python3
"""The host's side of `make test-usb`.

Starts the simulated reader (nxr300-sim) on a pty, boots the guest prepared by
scripts/usb/prepare-guest.sh under QEMU with the emulated FTDI adapter whose
far end is that pty, serves the guest's requests (unplug and plug the adapter
through QMP; type a line to the reader, such as "fault echo", and hand its
answer back through the results share), and reports the guest's checks and
its own:

    run-guest.py --build BUILD_DIR [--rt-priority N] [--timeout SECONDS]

The reader learns the line the guest set from QEMU's trace (nxr300-sim
--qemu-trace), parity included, which the pty cannot carry. Everything of the
run (console, reader's log, QEMU's log, the programs' output in the guest) is
kept in BUILD_DIR/usb-run/ for a look after a failure. Exit 0 when every check
passed, 1 otherwise.
"""

import argparse
import json
import os
import queue
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))

# The reader on the host: its serial number and the line it starts at.
READER_SERIAL = "USB30001"
READER_LINE_INDEX = 3
READER_LINE = "9600,e,8,1"
# A card every so many milliseconds, so that read-cards always has one soon.
CARD_EVERY_MS = 300
# The emulated adapter's serial string; without one it depends on the PCI slot.
ADAPTER_SERIAL = "NXRUSB01"
ADAPTER_ID = "adapter"

# What the guest is booted with; see docs/testing.md ("make test-usb").
KERNEL_FLAGS = ("console=ttyS0 quiet loglevel=3 panic=-1 mitigations=off "
                "tsc=reliable no_timer_check nokaslr")
QMP_WAIT_S = 10
UNPLUG_WAIT_S = 10
# How long the reader may take to confirm a line typed to it.
READER_ANSWER_WAIT_S = 10
# What the reader answers to a line typed to it: a fault switched on or all
# switched off, or its complaint about the line.
READER_ANSWER = re.compile(r"^(fault \S+ in force|no fault in force|nxr300-sim: .*)$")


def log(text):
    print("test-usb: " + text, flush=True)


class Qmp:
    """A QMP client on QEMU's unix socket: commands and the events between."""

    def __init__(self, path, wait_s):
        deadline = time.monotonic() + wait_s
        while True:
            try:
                self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                self.sock.connect(path)
                break
            except OSError:
                self.sock.close()
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.file = self.sock.makefile("rwb")
        self.events = []
        self.lock = threading.Lock()
        self._read()  # the greeting
        self.command("qmp_capabilities")

    def _read(self):
        line = self.file.readline()
        if not line:
            raise ConnectionError("QMP closed")
        return json.loads(line)

    def command(self, name, **arguments):
        with self.lock:
            message = {"execute": name}
            if arguments:
                message["arguments"] = arguments
            self.file.write(json.dumps(message).encode() + b"\n")
            self.file.flush()
            while True:
                reply = self._read()
                if "event" in reply:
                    self.events.append(reply)
                    continue
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (name, reply["error"].get("desc")))
                return reply.get("return")

    def wait_event(self, name, wait_s):
        deadline = time.monotonic() + wait_s
        with self.lock:
            while True:
                for e in self.events:
                    if e["event"] == name:
                        self.events.remove(e)
                        return e
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.sock.settimeout(left)
                try:
                    self.events.append(self._read())
                except socket.timeout:
                    return None
                finally:
                    self.sock.settimeout(None)


def realtime(prefix_priority):
    return ["chrt", "-r", str(prefix_priority)] if prefix_priority else []


def start_reader(args, run_dir, trace_path):
    cmd = realtime(args.rt_priority) + [
        os.path.join(args.build, "bin", "nxr300-sim"),
        "--ports", os.path.join(run_dir, "ports"), "--com", "1",
        "--line", str(READER_LINE_INDEX), "--serial", READER_SERIAL,
        "--card-every", str(CARD_EVERY_MS), "--qemu-trace", trace_path]
    sim = subprocess.Popen(cmd, stdout=subprocess.PIPE, stdin=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, bufsize=1)
    sim.answers = queue.Queue()
    first = sim.stdout.readline()
    match = re.match(r"COM1 -> (\S+):", first)
    if not match:
        sim.kill()
        raise RuntimeError("nxr300-sim did not start: " + first + sim.stdout.read())
    sim_log = open(os.path.join(run_dir, "reader.log"), "w")
    sim_log.write(first)

    def copy():
        for line in sim.stdout:
            sim_log.write(line)
            sim_log.flush()
            if READER_ANSWER.match(line.rstrip("\n")):
                sim.answers.put(line.rstrip("\n"))
    threading.Thread(target=copy, daemon=True).start()
    return sim, match.group(1)


def qemu_command(args, guest, run_dir, pty, trace_path, qmp_path, results):
    checks = os.path.join(SOURCE, "tests", "usb", "guest-checks.sh")
    append = " ".join([
        KERNEL_FLAGS,
        "nxrusb.checks=" + checks,
        "nxrusb.build=" + os.path.abspath(args.build),
        "nxrusb.serial=" + READER_SERIAL,
        "nxrusb.line=" + READER_LINE,
        "nxrusb.adapter_serial=" + ADAPTER_SERIAL])
    return realtime(args.rt_priority) + [
        "qemu-system-x86_64", "-M", "pc", "-bios", "/usr/share/qemu/qboot.rom",
        "-smp", "1", "-m", "512", "-nodefaults", "-no-user-config",
        "-display", "none", "-no-reboot",
        "-kernel", os.path.join(guest, "vmlinux"),
        "-initrd", os.path.join(guest, "initramfs.cpio.gz"),
        "-append", append,
        "-chardev", "stdio,id=con,signal=off", "-serial", "chardev:con",
        "-virtfs", "local,path=/,mount_tag=hostroot,security_model=none,"
                   "readonly=on,multidevs=remap",
        "-virtfs", "local,path=%s,mount_tag=results,security_model=none,"
                   "multidevs=remap" % results,
        "-device", "qemu-xhci,id=xhci",
        "-chardev", "serial,path=%s,id=rdr" % pty,
        "-device", "usb-serial,chardev=rdr,id=%s,serial=%s,bus=xhci.0"
                   % (ADAPTER_ID, ADAPTER_SERIAL),
        "-qmp", "unix:%s,server=on,wait=off" % qmp_path,
        "-trace", "usb_serial_set_*", "-D", trace_path]


class Requests:
    """What the guest may ask of the host, and what it needs to do it."""

    def __init__(self, qmp, sim, results):
        self.qmp = qmp
        self.sim = sim
        self.results = results
        self.reader_requests = 0


def serve_request(requests, request):
    """Does what the guest asked; a request that cannot be met is logged, and
    the guest's check, which waits for the effect, fails on its own."""
    try:
        do_request(requests, request)
    except (RuntimeError, OSError) as e:
        log("request \"%s\" failed: %s" % (request, e))


def type_to_reader(requests, text):
    """Types a line to the reader and writes its answer to reader-said.N in
    the results share, N counting these requests from 1: the guest waits for
    that file. Written whole under another name first, so that the guest never
    reads half of it."""
    requests.reader_requests += 1
    while not requests.sim.answers.empty():
        requests.sim.answers.get_nowait()
    requests.sim.stdin.write(text + "\n")
    requests.sim.stdin.flush()
    try:
        answer = requests.sim.answers.get(timeout=READER_ANSWER_WAIT_S)
    except queue.Empty:
        raise RuntimeError("the reader did not answer in %d s" % READER_ANSWER_WAIT_S)
    said = os.path.join(requests.results, "reader-said.%d" % requests.reader_requests)
    with open(said + ".tmp", "w") as f:
        f.write(answer + "\n")
    os.rename(said + ".tmp", said)


def do_request(requests, request):
    qmp = requests.qmp
    if request.startswith("reader "):
        type_to_reader(requests, request.split(" ", 1)[1])
    elif request == "unplug":
        qmp.command("device_del", id=ADAPTER_ID)
        if not qmp.wait_event("DEVICE_DELETED", UNPLUG_WAIT_S):
            log("the adapter was not deleted in %d s" % UNPLUG_WAIT_S)
    elif request == "plug":
        qmp.command("device_add", driver="usb-serial", id=ADAPTER_ID, chardev="rdr",
                    serial=ADAPTER_SERIAL, bus="xhci.0")
    else:
        log("unknown request from the guest: " + request)


def host_checks(run_dir):
    """What only the host sees: the reader's own log."""
    results = []
    with open(os.path.join(run_dir, "reader.log")) as f:
        reader_log = f.read()
    # The guest's "9600,n,8,1" reached the reader at the right speed and was
    # refused for its parity alone.
    refused = re.search(r"^\s*\d+\s+9600 -- line parity n, reader's e: no answer$",
                        reader_log, re.M)
    results.append(("reader refused the guest's 9600,n,8,1 for its parity",
                    refused is not None))
    told = "QEMU trace: the guest set the line to 9600,e,8,1" in reader_log
    results.append(("reader learnt 9600,e,8,1 from QEMU's trace", told))
    # The echo check's frames did go back through the adapter.
    echoed = re.search(r"^\s*\d+\s+19200 tx \\tA00B\S* \(echo\)$", reader_log, re.M)
    results.append(("reader echoed the guest's frames", echoed is not None))
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rt-priority", type=int, default=0,
                        help="run QEMU and the simulated reader under SCHED_RR at this priority")
    parser.add_argument("--timeout", type=int, default=600)
    args = parser.parse_args()

    t_start = time.monotonic()
    guest = os.path.join(os.path.abspath(args.build), "usb-guest")
    run_dir = os.path.join(os.path.abspath(args.build), "usb-run")
    shutil.rmtree(run_dir, ignore_errors=True)
    results = os.path.join(run_dir, "results")
    os.makedirs(results)
    os.makedirs(os.path.join(run_dir, "ports"))
    trace_path = os.path.join(run_dir, "qemu.log")
    qmp_path = os.path.join(run_dir, "qmp.sock")

    sim, pty = start_reader(args, run_dir, trace_path)
    log("simulated reader at %s (%s, serial %s)" % (pty, READER_LINE, READER_SERIAL))
    qemu = subprocess.Popen(
        qemu_command(args, guest, run_dir, pty, trace_path, qmp_path, results),
        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    timed_out = threading.Event()

    def stop_late():
        timed_out.set()
        qemu.kill()
    timer = threading.Timer(args.timeout, stop_late)
    timer.start()

    qmp = None
    console = open(os.path.join(run_dir, "console.log"), "w")
    plan = None
    guest_results = []
    t_boot = time.monotonic()
    try:
        qmp = Qmp(qmp_path, QMP_WAIT_S)
        requests = Requests(qmp, sim, results)
        for raw in qemu.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            console.write(line + "\n")
            console.flush()
            if line.startswith("@@nxrusb "):
                serve_request(requests, line.split(" ", 1)[1].strip())
                continue
            if re.match(r"^1\.\.\d+$", line):
                plan = int(line[3:])
            elif re.match(r"^(not )?ok \d+ ", line):
                guest_results.append(line)
            print("guest| " + line, flush=True)
    finally:
        if qemu.poll() is None and sys.exc_info()[0] is not None:
            qemu.kill()
        qemu.wait()
        timer.cancel()
        sim.send_signal(signal.SIGTERM)
        try:
            sim.wait(10)
        except subprocess.TimeoutExpired:
            sim.kill()
    t_end = time.monotonic()

    ok = True
    if timed_out.is_set():
        log("the guest did not end in %d s" % args.timeout)
        ok = False
    if plan is None:
        log("the guest ran no checks (see %s)" % os.path.join(run_dir, "console.log"))
        ok = False
    elif len(guest_results) != plan:
        log("the guest planned %d checks and reported %d" % (plan, len(guest_results)))
        ok = False
    failed = [r for r in guest_results if r.startswith("not ok")]
    ok = ok and not failed
    for name, passed in host_checks(run_dir):
        print("%s - host: %s" % ("ok" if passed else "not ok", name), flush=True)
        ok = ok and passed
    log("%d guest checks, %d failed; guest %.1f s, whole run %.1f s; logs in %s"
        % (len(guest_results), len(failed), t_end - t_boot, t_end - t_start, run_dir))
    for r in failed:
        log(r)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
