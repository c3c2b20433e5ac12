#!/usr/bin/env python3
# The service's access log (one JSON object a line, on standard input) as
# plain lines for the checks' patterns: "METHOD PATH STATUS", and for a file
# answer " RANGE sent BYTES" after it ("bytes */TOTAL" alone for a range
# refused). A line that is not an object of the log fails the run.
import json
import sys

for line in sys.stdin:
    entry = json.loads(line)
    text = f"{entry['request']} {entry['status']}"
    answered = entry.get("range")
    if answered:
        text += f" {answered}"
        if not answered.startswith("bytes */"):
            text += f" sent {entry['bytes_out']}"
    print(text)
