#!/usr/bin/python3
"""Writes a site with many driver ports (as the scaled benchmark site has):
python3 make_scaled_site.py DIRECTORY DRIVER_PORTS"""
import os
import sys

directory, count = sys.argv[1], int(sys.argv[2])
drivers = 580
os.makedirs(os.path.join(directory, "nif"), exist_ok=True)
with open(os.path.join(directory, "definitions.ini"), "w") as out:
    for c in range(1, 9, 2):
        out.write('[COM%d]\nPORTNAME="UNSPECIFIED"\nDRIVERNAME=QTXSERL$\n\n' % c)
    for i in range(count):
        name = "UNSPECIFIED" if i % 2 else "PORT%d" % i
        out.write('[LINK%d]\nPORTNAME="%s"\nDRIVERNAME=DRV%d$\nCONNTYPE=%d\n\n' % (i, name, i % drivers, i % 2))
for d in range(drivers):
    with open(os.path.join(directory, "nif", "drv%d.nif" % d), "w") as out:
        out.write("[DRIVER]\nDriverName=DRV%d$\nNoBind=YES\nTITLE=Driver %d link\n" % (d, d))
with open(os.path.join(directory, "nif", "serial.nif"), "w") as out:
    out.write("[SERIAL]\nDriverName=QTXSERL$\nTITLE=Serial port\n")
with open(os.path.join(directory, "pcm.ini"), "w") as out:
    for s in range(40):
        ports = ", ".join('"PORT%d"' % i for i in range(s * 20, s * 20 + 20, 2))
        out.write("[REMOTELAN%d]\nPCMNAME=PCM%d\n[PCM%d]\nPortName=%s\n" % (s, s, s, ports))
with open(os.path.join(directory, "ports.ini"), "w") as out:
    out.write("; port profile\n")
with open(os.path.join(directory, "cards.ini"), "w") as out:
    for card in range(4):
        out.write("[CARD%d]\nKOPCARDTYPE=1\nKOPPORTTYPE=%d\n" % (card, card + 1))
with open(os.path.join(directory, "ppat"), "w") as out:
    out.write(",".join("EXTRA%d,CONFIGURABLE = N" % i for i in range(5)))
