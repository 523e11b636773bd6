"""Prints the folder of an install prefix where this interpreter looks for
modules: the dist-packages folder Debian's interpreter reads under /usr/local
(and /usr), the user's site folder under ~/.local, and otherwise
PREFIX/lib/pythonX.Y/site-packages, to be named in PYTHONPATH.

Usage: python3 install_dir.py PREFIX
"""
import os
import site
import sys


def install_dir(prefix):
    prefix = os.path.abspath(prefix)
    version = "python%d.%d" % sys.version_info[:2]
    candidates = [
        os.path.join(prefix, "lib", version, "dist-packages"),
        os.path.join(prefix, "lib", "python3", "dist-packages"),
        os.path.join(prefix, "lib", version, "site-packages"),
    ]
    searched = {os.path.abspath(p) for p in sys.path if p}
    searched.add(os.path.abspath(site.getusersitepackages()))
    for candidate in candidates:
        if candidate in searched:
            return candidate
    return candidates[-1]


if __name__ == "__main__":
    print(install_dir(sys.argv[1]))
