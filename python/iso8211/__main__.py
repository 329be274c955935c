"""``python3 -m iso8211 [OPTION]... FILE...``: the iso8211dump tool, from the package.

It runs the tool's own code, so it takes the same options and prints the same text."""

import os
import sys

from ._iso8211 import _dump_main


def main() -> int:
    sys.stdout.flush()
    # File names go through as the bytes the system gave them.
    return _dump_main([os.fsencode(a) for a in sys.argv[1:]], "python3 -m iso8211")


if __name__ == "__main__":
    sys.exit(main())
