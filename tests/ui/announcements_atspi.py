#!/usr/bin/env python3
"""Listens on the accessibility bus, as a screen reader does, while the window
scans, and checks what it announces.

    announcements_atspi.py --window BUILD/bin/nxr300-config --sim BUILD/bin/nxr300-sim

Runs inside a D-Bus session on an X display (ctest starts it under xvfb-run
and dbus-run-session). Two cases, each with a window of its own and its own
settings folder, the scan started with the button's press action, as a screen
reader user starts it:
  - COM1 is a pseudo-terminal nobody answers: "Reader Not Find", assertive;
  - the simulated reader on COM3: "Get Reader Info Ok. (COM : #3)", polite.
"""

import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# How long a case may take: the scan of one port at every line setting, on a
# busy machine, with the window's start.
CASE_TIMEOUT_S = 90
# How long the window may take to appear on the accessibility bus.
APPEAR_TIMEOUT_S = 30
# AT-SPI's politeness values in an announcement's detail1.
POLITE = 1
ASSERTIVE = 2
POLITENESS_NAMES = {POLITE: "polite", ASSERTIVE: "assertive"}


class Heard:
    def __init__(self):
        self.announcements = []  # (text, politeness, process id)

    def on_event(self, event):
        text = event.any_data if isinstance(event.any_data, str) else str(event.any_data)
        pid = -1
        try:
            pid = event.source.get_process_id()
        except GLib.Error:
            pass
        self.announcements.append((text, event.detail1, pid))
        print(f"heard: {text!r} ({POLITENESS_NAMES.get(event.detail1, event.detail1)}, pid {pid})",
              flush=True)


def pump(seconds):
    """Hands on pending accessibility events for up to the given time."""
    context = GLib.MainContext.default()
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if not context.iteration(False):
            time.sleep(0.02)


def find_application(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            continue
    return None


def find_button(node, name, depth=0):
    if node is None or depth > 12:
        return None
    try:
        if node.get_role() == Atspi.Role.PUSH_BUTTON and node.get_name() == name:
            return node
        for i in range(node.get_child_count()):
            found = find_button(node.get_child_at_index(i), name, depth + 1)
            if found is not None:
                return found
    except GLib.Error:
        return None
    return None


def run_case(args, heard, name, setup, expected_text, expected_politeness):
    print(f"--- {name}", flush=True)
    with tempfile.TemporaryDirectory(prefix="nxr300-a11y-") as home:
        ports = os.path.join(home, "VELTA", "ports")
        os.makedirs(ports)
        helpers = setup(ports)
        env = dict(os.environ)
        env.update({
            "XDG_CONFIG_HOME": home,
            "QT_QPA_PLATFORM": "xcb",
            # The bridge starts without a screen reader having asked for it.
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "LANG": "C.UTF-8",
        })
        window = subprocess.Popen([args.window], env=env)
        try:
            app = None
            end = time.monotonic() + APPEAR_TIMEOUT_S
            button = None
            while time.monotonic() < end and button is None:
                pump(0.2)
                if window.poll() is not None:
                    print(f"FAIL: the window ended with {window.returncode}", flush=True)
                    return False
                app = app or find_application(window.pid)
                if app is not None:
                    button = find_button(app, "Scan Reader")
            if button is None:
                print("FAIL: the window's Scan Reader button did not appear on the accessibility bus",
                      flush=True)
                return False

            first = len(heard.announcements)
            action = button.get_action_iface()
            try:
                action.do_action(0)
            except GLib.Error as error:
                # The press runs the whole scan before it answers; a long
                # scan outlasts the call's D-Bus timeout, not the scan.
                print(f"(the press action answered: {error.message})", flush=True)

            end = time.monotonic() + CASE_TIMEOUT_S
            while time.monotonic() < end:
                pump(0.2)
                for text, politeness, pid in heard.announcements[first:]:
                    if text == expected_text and pid in (window.pid, -1):
                        if politeness != expected_politeness:
                            print(f"FAIL: {text!r} was announced "
                                  f"{POLITENESS_NAMES.get(politeness, politeness)}, expected "
                                  f"{POLITENESS_NAMES[expected_politeness]}", flush=True)
                            return False
                        print(f"PASS: {name}", flush=True)
                        return True
            print(f"FAIL: {expected_text!r} was not announced within {CASE_TIMEOUT_S} s; heard "
                  f"{[a[0] for a in heard.announcements[first:]]}", flush=True)
            return False
        finally:
            window.terminate()
            try:
                window.wait(10)
            except subprocess.TimeoutExpired:
                window.kill()
                window.wait()
            for helper in helpers:
                helper()


def empty_port(ports):
    master, slave = os.openpty()
    os.symlink(os.ttyname(slave), os.path.join(ports, "COM1"))

    def close():
        os.close(slave)
        os.close(master)
    return [close]


def simulated_reader(sim):
    def setup(ports):
        reader = subprocess.Popen([sim, "--ports", ports, "--com", "3", "--line", "5"],
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        link = os.path.join(ports, "COM3")
        end = time.monotonic() + APPEAR_TIMEOUT_S
        while not os.path.islink(link) and time.monotonic() < end and reader.poll() is None:
            time.sleep(0.05)

        def stop():
            reader.send_signal(signal.SIGTERM)
            try:
                reader.wait(10)
            except subprocess.TimeoutExpired:
                reader.kill()
                reader.wait()
        if not os.path.islink(link):
            stop()
            raise RuntimeError("the simulated reader did not link COM3")
        return [stop]
    return setup


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--window", required=True)
    parser.add_argument("--sim", required=True)
    args = parser.parse_args()

    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        print("FAIL: needs an X display and a D-Bus session (run under xvfb-run and dbus-run-session)")
        return 1

    Atspi.init()
    heard = Heard()
    listener = Atspi.EventListener.new(heard.on_event)
    listener.register("object:announcement")

    results = [
        run_case(args, heard, "scan on an empty port", empty_port, "Reader Not Find", ASSERTIVE),
        run_case(args, heard, "scan that finds the simulated reader", simulated_reader(args.sim),
                 "Get Reader Info Ok. (COM : #3)", POLITE),
    ]
    listener.deregister("object:announcement")
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
