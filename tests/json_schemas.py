#!/usr/bin/env python3
"""Runs every command of the tool with --json on copies of the example site
(the edits for real and with --dry-run, opening with --write, and the errors)
and checks each output against its schema in docs/schema: the command's own
file, or error.json for a run that failed. A command of `ruzivir --help`, a
list or a profile action without a schema or without a run here fails.

usage: json_schemas.py TOOL FAULT_TOOL SOURCE_DIR
FAULT_TOOL is the tool built with RUZIVIR_TOOL_FAIL_REPLACE, for writes that fail."""
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import warnings

import jsonschema

ERROR = "error"

# (arguments, exit status, schema) with the site copied afresh for each:
# schema is the command's own file, or ERROR.
CASES = [
    ("report", 0, "report"),
    ("report --dry-run", 0, "report"),
    ("report --write", 0, "report"),
    ("list avail", 0, "list"),
    ("list avail --type com", 0, "list"),
    ("list defined", 0, "list"),
    ("list defined --type driver", 0, "list"),
    ("list assigned", 0, "list"),
    ("list unassigned --type card", 0, "list"),
    ("list card-ports 1", 0, "list"),
    ("list card-ports 5", 1, ERROR),  # not configured
    ("list cards", 0, "list"),
    ("list cards --write", 0, "list"),
    ("node MODEM1", 0, "node"),
    ("node X25LINK --type driver", 0, "node"),
    ("node NOBODY", 1, ERROR),
    ("value MODEM1 SPEED", 0, "value"),
    ("value MODEM1 NO_SUCH_KEY", 1, ERROR),
    ("section definitions HQLINE", 0, "section"),
    ("section pcm NOBODY", 1, ERROR),
    ("ppat sna1", 0, "ppat"),
    ("ppat NOBODY", 1, "ppat"),
    ("nif QTXSERL$ com", 0, "nif"),
    ("nif NODRV$ driver", 1, ERROR),
    ("profile sections site/pcm.ini", 0, "profile"),
    ("profile keys site/pcm.ini HEADQUARTERS", 0, "profile"),
    ("profile keys site/pcm.ini NOSECTION", 1, ERROR),
    ("profile get site/pcm.ini HEADQUARTERS TIMEOUT", 0, "profile"),
    ("profile get site/pcm.ini HEADQUARTERS NO_SUCH_KEY", 1, ERROR),
    ("profile get site/missing.ini S K", 1, ERROR),
    ("profile set site/pcm.ini HEADQUARTERS TIMEOUT 45", 0, "profile"),
    ("profile set site/pcm.ini HEADQUARTERS TIMEOUT 45 --dry-run", 0, "profile"),
    ("profile remove-section site/pcm.ini BACKUP --dry-run", 0, "profile"),
    ("profile remove-section site/pcm.ini NOSECTION", 1, ERROR),
    ("profile copy site/pcm.ini HEADQUARTERS SPARE", 0, "profile"),
    ("profile copy site/pcm.ini HEADQUARTERS BACKUP", 3, ERROR),  # would overwrite without --replace
    ("profile rename site/pcm.ini HEADQUARTERS MAIN", 0, "profile"),
    ("check", 1, "check"),
    ("define COM3 --driver QTXSERL$ --name DIAL3", 0, "define"),
    ("define COM3 --driver QTXSERL$ --dry-run", 0, "define"),
    ("define COM1 --driver QTXSERL$", 3, ERROR),
    ("undefine ISDN1", 0, "undefine"),
    ("undefine ZANTO0001 --dry-run", 0, "undefine"),
    ("undefine MODEM1", 3, ERROR),  # assigned
    ("assign ZANTO0001 BACKUP", 0, "assign"),
    ("assign ZANTO0001 NEWPCM --create --dry-run", 0, "assign"),
    ("assign ZANTO0001 NOPCM", 3, ERROR),
    ("unassign HQLINE", 0, "unassign"),
    ("unassign ISDN1 --dry-run", 3, ERROR),  # not assigned
    ("unassign COM7", 0, "unassign"),  # a name of a PCM list that no port carries
    ("rename MODEM1 DIALUP", 0, "rename"),
    ("rename X25LINK DIALUP --dry-run", 0, "rename"),
    ("rename MODEM1 HQLINE", 3, ERROR),  # taken
    ("map --html page.html", 0, "map"),
    ("map --html page.html --dry-run", 0, "map"),
    ("map --html nowhere/page.html", 4, ERROR),
]

# Runs of the tool whose replaces fail, as on a full disk.
FAULT_CASES = [
    ("report --write", "site/definitions.ini", 4, "report"),  # opening's writes: failedWrites
    ("rename MODEM1 DIALUP", "site/definitions.ini", 4, ERROR),
]


def load_schemas(directory):
    schemas = {}
    for path in sorted(directory.glob("*.json")):
        schema = json.loads(path.read_text())
        jsonschema.Draft202012Validator.check_schema(schema)
        schemas[path.stem] = schema
    return schemas


def validator_for(schemas, name):
    try:
        from referencing import Registry, Resource
    except ImportError:  # jsonschema before 4.18
        store = {s["$id"]: s for s in schemas.values()}
        resolver = jsonschema.RefResolver.from_schema(schemas[name], store=store)
        return jsonschema.Draft202012Validator(schemas[name], resolver=resolver)
    registry = Registry().with_resources((s["$id"], Resource.from_contents(s)) for s in schemas.values())
    return jsonschema.Draft202012Validator(schemas[name], registry=registry)


def commands_of_help(tool):
    text = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
    section = text.split("Subcommands:", 1)[1]
    return [m.group(1) for m in re.finditer(r"^  ([a-z][a-z-]*)\s", section, re.M)]


def first_choices(tool, command):
    """The values the command's first positional takes, when it names them."""
    text = subprocess.run([tool, command, "--help"], capture_output=True, text=True, check=True).stdout
    positionals = text.split("Positionals:", 1)[1] if "Positionals:" in text else ""
    first = re.search(r"^  \S+ [A-Z]+(:\{([^}]*)\})?", positionals, re.M)
    return first.group(2).split(",") if first and first.group(2) else []


def run(tool, source, arguments, env):
    work = pathlib.Path(tempfile.mkdtemp(prefix="ruzivir-json-"))
    try:
        shutil.copytree(source / "examples/site", work / "site")
        command = [tool] + arguments.split() + ["--site", "site", "--json"]
        return subprocess.run(command, cwd=work, capture_output=True, text=True, env=env, timeout=60)
    finally:
        shutil.rmtree(work)


def main():
    tool, fault_tool = (os.path.abspath(path) for path in sys.argv[1:3])
    source = pathlib.Path(sys.argv[3]).resolve()
    warnings.simplefilter("ignore", DeprecationWarning)  # RefResolver, where it is all there is
    schemas = load_schemas(source / "docs/schema")
    faults = []
    commands = commands_of_help(tool)
    runs = [(args, status, schema, None) for args, status, schema in CASES]
    runs += [(args, status, schema, fail) for args, fail, status, schema in FAULT_CASES]
    for command in commands:
        if command not in schemas:
            faults.append("command %s has no schema docs/schema/%s.json" % (command, command))
        tried = {args.split()[1] for args, *_ in runs if args.split()[0] == command and len(args.split()) > 1}
        if not any(args.split()[0] == command for args, *_ in runs):
            faults.append("command %s is not run here" % command)
        for choice in first_choices(tool, command):
            if choice not in tried:
                faults.append("%s %s is not run here" % (command, choice))
    with tempfile.TemporaryDirectory(prefix="ruzivir-json-lock-") as lock:
        env = dict(os.environ, RUZIVIR_LOCK_DIR=lock)
        for arguments, status, schema, fail in runs:
            result = run(fault_tool if fail else tool, source, arguments, dict(env, RUZIVIR_TOOL_FAIL_REPLACE=fail) if fail else env)
            what = "%s%s" % (arguments, " (failing replaces of %s)" % fail if fail else "")
            if result.returncode != status:
                faults.append("%s: exit status %d, not %d: %s" % (what, result.returncode, status, result.stderr.strip()))
                continue
            if schema not in schemas:
                continue  # told above
            try:
                output = json.loads(result.stdout)
            except ValueError as e:
                faults.append("%s: no JSON (%s): %r" % (what, e, result.stdout[:200]))
                continue
            for error in validator_for(schemas, schema).iter_errors(output):
                faults.append("%s: not as %s.json says: %s at %s" % (what, schema, error.message[:300],
                                                                     "/".join(map(str, error.absolute_path))))
    for fault in faults:
        print(fault)
    print("%d runs of %d commands checked against docs/schema: %s" % (len(runs), len(commands), "ok" if not faults else "%d fault(s)" % len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
