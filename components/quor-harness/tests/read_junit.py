#!/usr/bin/env python3
"""Reads a junit document as continuous-integration plugins do, with junitparser (Debian's
python3-junitparser), and prints what it found as JSON: for each test case in document order,
its class name, name, file, line, results (kind, message, type, text) and output."""
import json
import sys

from junitparser import Attr, IntAttr, JUnitXml, TestCase


class PositionedCase(TestCase):
    """A test case with the source position that several CI servers read."""

    file = Attr()
    line = IntAttr()


def result_of(result):
    return {
        "kind": result._tag,
        "message": result.message,
        "type": result.type,
        "text": result.text,
    }


def main(path):
    cases = []
    for suite in JUnitXml.fromfile(path):
        for case in suite:
            case = PositionedCase.fromelem(case)
            cases.append(
                {
                    "classname": case.classname,
                    "name": case.name,
                    "file": case.file,
                    "line": case.line,
                    "results": [result_of(result) for result in case.result],
                    "system_out": case.system_out,
                    "system_err": case.system_err,
                }
            )
    json.dump(cases, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1])
