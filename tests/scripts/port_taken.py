#!/usr/bin/env python3
"""scripts/testdb start, scripts/test and scripts/demo with the database port held by another
program (this one): each stops at once with exit 2, names it (through ss, or through /proc where
there is no ss) and says what to do in its own words, before it builds or starts anything.
TESTDB_PORT puts a port of this test's own in place of 3389.

Usage: port_taken.py SOURCE_DIR
"""
import os, re, socket, subprocess, sys, tempfile, time

source = sys.argv[1]
holder = socket.socket()
holder.bind(("127.0.0.1", 0))
holder.listen()
port = holder.getsockname()[1]
taken = rf"port {port} is in use by another program \([^,]+, pid {os.getpid()}\); "
advice = {
    "testdb": re.compile(r"testdb: " + taken + r"stop it, or run scripts/testdb in a network namespace of its own"),
    "test": re.compile(r"scripts/test: " + taken + r"stop it, or run the tests in a network namespace of their own"),
    "demo": re.compile(r"scripts/demo: " + taken + r"the demo runs a database of its own there: stop that program "
                       r"while the demo runs"),
}

failures = []
with tempfile.TemporaryDirectory() as tmp:
    # A PATH of everything on this one but ss, as on a minimal system: the holder is found
    # through /proc instead.
    no_ss = f"{tmp}/no-ss"
    os.mkdir(no_ss)
    for folder in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
        if os.path.isdir(folder):
            for name in os.listdir(folder):
                if name != "ss" and not os.path.lexists(f"{no_ss}/{name}"):
                    os.symlink(f"{folder}/{name}", f"{no_ss}/{name}")
    env = dict(os.environ, TESTDB_PORT=str(port), TESTDB_DIR=f"{tmp}/db", BUILD_DIR=f"{tmp}/build")
    for argv, who, path in ((["scripts/testdb", "start"], "testdb", None),
                            (["scripts/testdb", "check-port"], "testdb", None),
                            (["scripts/testdb", "check-port"], "testdb", no_ss),
                            (["scripts/test"], "test", None),
                            (["scripts/test"], "test", no_ss),
                            (["scripts/demo", "--offscreen"], "demo", None),
                            (["scripts/demo", "--check"], "demo", None),
                            (["scripts/demo", "--check"], "demo", no_ss)):
        began = time.monotonic()
        run = subprocess.run(argv, cwd=source, env=dict(env, PATH=path) if path else env, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, timeout=50)
        took = time.monotonic() - began
        what = " ".join(argv) + (" (no ss)" if path else "")
        if run.returncode != 2:
            failures.append(f"{what}: exit {run.returncode}, wanted 2")
        if not advice[who].search(run.stderr):
            failures.append(f"{what}: stderr [{run.stderr.strip()}] does not name the port's holder with its advice")
        # At once: a start used to wait 30 s for a server that could never bind.
        if took > 10:
            failures.append(f"{what}: took {took:.1f} s")
        for left in ("db", "build"):
            if os.path.exists(f"{tmp}/{left}"):
                failures.append(f"{what}: made {left}/ before checking the port")
for f in failures:
    print(f, file=sys.stderr)
print("all stopped at once, naming the port's holder" if not failures else f"{len(failures)} failures")
sys.exit(1 if failures else 0)
