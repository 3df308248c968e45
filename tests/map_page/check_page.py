#!/usr/bin/python3
"""Checks a map page as a browser rendered it: the screenshot is not blank and
the DOM holds every port of the site's report with the state the report gives.
Usage: check_page.py SCREENSHOT.png DOM.html REPORT.json"""
import json
import sys
from html.parser import HTMLParser

from PIL import Image


def state_of(port):
    if not port["present"]:
        return "not-present"
    if not port["configurable"]:
        return "not-configurable"
    if port["available"]:
        return "available"
    return "assigned" if port["assigned"] else "defined"


class Ports(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ports = []

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "data-port" in a:
            self.ports.append((a["data-port"], a.get("data-slot"), a.get("data-state")))


def main(screenshot, dom, report_file):
    image = Image.open(screenshot).convert("RGB")
    colours = len(set(image.getdata()))
    if colours < 8:
        sys.exit("screenshot %s is blank: %d colours" % (screenshot, colours))
    report = json.load(open(report_file))
    expected = [(p["name"], p["slot"], state_of(p)) for p in report["comPorts"] + report["driverPorts"]]
    for card in report["cards"]:
        expected += [(p["name"], p["slot"], state_of(p)) for p in card["ports"]]
    parser = Ports()
    parser.feed(open(dom, encoding="utf-8").read())
    shown = {}
    for port in parser.ports:
        shown[port] = shown.get(port, 0) + 1
    missing = []
    for port in expected:
        if shown.get(port, 0) == 0:
            missing.append(port)
        else:
            shown[port] -= 1
    if missing:
        sys.exit("the page lacks %d of %d ports, e.g. %s" % (len(missing), len(expected), missing[:5]))
    print("%s: %d colours; all %d ports of the report shown with their state" % (screenshot, colours, len(expected)))


if __name__ == "__main__":
    main(*sys.argv[1:])
