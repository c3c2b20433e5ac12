#!/usr/bin/env python3
"""Runs a program on a pseudo-terminal (its stdin, stdout and stderr) and
answers its prompts as a user would.

Usage: pty_drive.py TRANSCRIPT [--expect TEXT --send TEXT]... [--interrupt-at TEXT] -- PROGRAM ARGS...

Each --expect waits for TEXT in the output after the previous match, then
types --send's text and a newline. --interrupt-at sends SIGINT once TEXT has
appeared. Every wait is bounded (30 s in all per step, 60 s for the end).
The transcript is written to TRANSCRIPT; the exit status is the program's
(128 + N when a signal N ended it, 124 when a wait ran out)."""
import os
import pty
import select
import signal
import subprocess
import sys
import time


def main():
    args = sys.argv[1:]
    transcript_path = args.pop(0)
    steps, interrupt_at = [], None
    while args and args[0] != "--":
        option = args.pop(0)
        if option == "--expect":
            steps.append([args.pop(0), None])
        elif option == "--send":
            steps[-1][1] = args.pop(0)
        elif option == "--interrupt-at":
            interrupt_at = args.pop(0)
        else:
            sys.exit(f"unknown option {option}")
    command = args[1:]

    master, slave = pty.openpty()
    child = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=slave, close_fds=True,
                             start_new_session=True)
    os.close(slave)
    output = b""
    searched = 0

    def read(seconds):
        nonlocal output
        ready, _, _ = select.select([master], [], [], seconds)
        if not ready:
            return True
        try:
            data = os.read(master, 65536)
        except OSError:
            return False
        output += data
        return bool(data)

    def wait_for(text):
        nonlocal searched
        deadline = time.monotonic() + 30
        needle = text.encode()
        while time.monotonic() < deadline:
            at = output.find(needle, searched)
            if at >= 0:
                searched = at + len(needle)
                return True
            if not read(0.1) and child.poll() is not None:
                return output.find(needle, searched) >= 0
        return False

    status = None
    for expect, send in steps:
        if not wait_for(expect):
            status = 124
            break
        if send is not None:
            time.sleep(0.1)  # the prompt turns the echo off just after it is shown
            os.write(master, send.encode() + b"\n")
    if status is None and interrupt_at is not None:
        if wait_for(interrupt_at):
            child.send_signal(signal.SIGINT)
        else:
            status = 124
    deadline = time.monotonic() + 60
    while child.poll() is None and time.monotonic() < deadline:
        read(0.1)
    if child.poll() is None:
        child.kill()
        child.wait()
        status = 124
    while read(0.05):
        pass
    os.close(master)
    with open(transcript_path, "wb") as f:
        f.write(output)
    if status is None:
        status = child.returncode if child.returncode >= 0 else 128 - child.returncode
    sys.exit(status)


main()
