#!/usr/bin/env python3
"""Peak memory of the ZIP export: a project holding large sparse files (they
take no disk space but read as zeros) is exported through
"/api/project/export/archive" of a real `velloric serve`, and the server's
peak resident memory (VmHWM) is reported with the export's time and the
archive's size. Target: a 3 GiB project stays under 64 MB.

Usage: zip_memory.py [VELLORIC_BINARY] [FILES] [MIB_EACH]
  defaults: build/velloric, 3 files of 1024 MiB
"""
import os
import shutil
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(here))
sys.path.insert(0, os.path.join(root, "tests", "e2e", "server"))
from serverclient import Server  # noqa: E402


def vm_hwm_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for %d" % pid)


def main():
    velloric = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "build", "velloric"))
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    mib = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    work = tempfile.mkdtemp(prefix="velloric-bench-zip-")
    server = None
    try:
        project = os.path.join(work, "Big")
        os.makedirs(os.path.join(project, "SIDECAR"))
        with open(os.path.join(project, "input.vlr"), "w") as f:
            f.write("Big\n\n Author: A\n Version: v1\n\n1. One\n\nText.\n")
        for i in range(files):
            with open(os.path.join(project, "data%d.bin" % i), "wb") as f:
                f.truncate(mib << 20)
        server = Server(velloric, work)
        idle = vm_hwm_kib(server.proc.pid)
        start = time.monotonic()
        status, reply = server.api("/api/project/export/archive", {"project_path": project, "filename": "Big.zip"},
                                   timeout=1800)
        seconds = time.monotonic() - start
        peak = vm_hwm_kib(server.proc.pid)
        if status != 200:
            print("export failed: %d %s" % (status, reply))
            return 1
        print("zip export: %d files of %d MiB (sparse), archive %.1f MB, %.2f s, server peak RSS %.1f MB "
              "(%.1f MB before the export)" % (files, mib, reply["bytes"] / 1e6, seconds, peak * 1024 / 1e6,
                                                idle * 1024 / 1e6))
        return 0
    finally:
        if server is not None:
            server.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
