#!/usr/bin/python3
"""Checks a map page as a browser laid it out at one width: the screenshot (if
one was made) has that width and is not blank; the DOM holds every port of the
site's report with the state the report gives; what measure.js measured shows
nothing cut, spilling or under the side panel, the panel naming its port, each
card with exactly its own ports, driver groups and PCMs in natural order, and
every name of a PCM port list that no port carries marked.
Usage: check_page.py WIDTH SCREENSHOT.png|- DOM.html REPORT.json PCM.ini"""
import json
import re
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


def natural(text):
    return [int(part) if part.isdigit() else part for part in re.split(r"(\d+)", text)]


class Ports(HTMLParser):
    def __init__(self):
        super().__init__()
        self.ports = []
        self.measured = None
        self.in_measured = False

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if "data-port" in a:
            self.ports.append((a["data-port"], a.get("data-slot"), a.get("data-state")))
        self.in_measured = a.get("id") == "measured"

    def handle_data(self, data):
        if self.in_measured:
            self.measured = (self.measured or "") + data

    def handle_endtag(self, tag):
        self.in_measured = False


def pcm_lists(pcm_file):
    """PCM -> the names of its port list, as the REMOTELAN sections bind them."""
    sections, section = {}, None
    for line in open(pcm_file, encoding="utf-8"):
        line = line.strip()
        if line.startswith("["):
            section = line.strip("[]").upper()
            sections[section] = {}
        elif "=" in line and section and not line.startswith(";"):
            key, value = line.split("=", 1)
            sections[section][key.strip().upper()] = value.strip()
    lists = {}
    for name, keys in sections.items():
        pcm = keys.get("PCMNAME") if name.startswith("REMOTELAN") else None
        if pcm and "PORTNAME" in sections.get(pcm.upper(), {}):
            items = sections[pcm.upper()]["PORTNAME"].split(",")
            lists[pcm] = [item.replace('"', " ").strip() for item in items if item.strip()]
    return lists


def check_layout(measured, width, report, pcm_file):
    faults = list(measured["problems"])
    if measured["width"] != width:
        faults.append("laid out %d px wide, not %d" % (measured["width"], width))
    if measured.get("panelNames") != measured.get("chosen"):
        faults.append("the side panel shows port %r under the heading %r" % (measured.get("chosen"), measured.get("panelNames")))
    if len(measured["cards"]) != len(report["cards"]):
        faults.append("%d cards drawn, the report has %d" % (len(measured["cards"]), len(report["cards"])))
    for card, drawn in zip(report["cards"], measured["cards"]):
        slots = {p["slot"] for p in card["ports"]}
        if card["configured"]:
            slots |= {"ZANTO0%d0%d" % (card["card"], p) for p in range(card["firstPort"], card["lastPort"] + 1)}
        if sorted(drawn) != sorted(slots):
            faults.append("card %d draws %s, not its ports %s" % (card["card"], drawn, sorted(slots)))
    groups = measured["groups"]
    fixed = [g for g in groups if not g.startswith("Driver ")]
    if groups != fixed + sorted(set(groups) - set(fixed), key=natural):
        faults.append("driver groups are not in natural order: %s" % groups[:12])
    pcms = [p["name"] for p in measured["pcms"]]
    if pcms != sorted(pcms, key=natural):
        faults.append("PCMs are not in natural order: %s" % pcms[:12])
    known = {p["name"].upper() for p in report["comPorts"] + report["driverPorts"] + [q for c in report["cards"] for q in c["ports"]]
             if p["present"] and p["defined"]}
    shown = {p["name"].upper(): p["unknown"] for p in measured["pcms"]}
    for pcm, names in pcm_lists(pcm_file).items():
        unknown = [n for n in names if n.upper() not in known]
        if pcm.upper() not in shown:
            faults.append("PCM %s is not shown" % pcm)
        elif sorted(shown[pcm.upper()]) != sorted(unknown):
            faults.append("PCM %s marks %s as no port's, not %s" % (pcm, shown[pcm.upper()], unknown))
    return faults


def main(width, screenshot, dom, report_file, pcm_file):
    width = int(width)
    colours = 0
    if screenshot != "-":
        image = Image.open(screenshot).convert("RGB")
        colours = len(set(image.getdata()))
        if colours < 8:
            sys.exit("screenshot %s is blank: %d colours" % (screenshot, colours))
        if image.size[0] != width:
            sys.exit("screenshot %s is %d px wide, not %d" % (screenshot, image.size[0], width))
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
    if parser.measured is None:
        sys.exit("%s holds no measurements" % dom)
    faults = check_layout(json.loads(parser.measured), width, report, pcm_file)
    if faults:
        sys.exit("%s at %d px:\n  %s" % (dom, width, "\n  ".join(faults[:40])))
    shot = "%d colours in the screenshot; " % colours if screenshot != "-" else ""
    print("%s at %d px: %sall %d ports of the report shown with their state; nothing cut, spilling or covered"
          % (dom, width, shot, len(expected)))


if __name__ == "__main__":
    main(*sys.argv[1:])
