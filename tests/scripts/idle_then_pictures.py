#!/usr/bin/env python3
"""Many idle clients, then many pictures asked for at once, against a server on loopback.

Usage: idle_then_pictures.py PORT IDLE COUNT PATH...
Opens IDLE connections that never send a byte (the server may close some to make room), then
COUNT new connections; once all COUNT are open they ask at the same moment, the i-th for
PATH[i % len(PATH)], and read their replies whole. Prints one line per asking connection:
"STATUS BODY-BYTES" for a whole reply, "0 WHY" otherwise. Runs in a process of its own, so its
descriptors do not count against the server's limit."""
import resource
import socket
import sys
import threading

port, idle, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
paths = sys.argv[4:]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
if hard != resource.RLIM_INFINITY and soft < hard:
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))

held = [socket.create_connection(("127.0.0.1", port), timeout=30) for _ in range(idle)]

results = ["0 not run"] * count
ready = threading.Barrier(count)


def ask(index):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=30) as s:
            ready.wait(timeout=60)
            path = paths[index % len(paths)]
            s.sendall(f"GET {path} HTTP/1.1\r\nHost: shop\r\nConnection: close\r\n\r\n".encode())
            head = bytearray()
            while b"\r\n\r\n" not in head:
                piece = s.recv(65536)
                if not piece:
                    results[index] = "0 no head"
                    return
                head += piece
            head, _, body = bytes(head).partition(b"\r\n\r\n")
            lines = head.decode("latin-1").split("\r\n")
            status = int(lines[0].split()[1])
            length = next((int(l.split(":", 1)[1]) for l in lines[1:] if l.lower().startswith("content-length:")), 0)
            got = len(body)
            while got < length:
                piece = s.recv(1 << 20)
                if not piece:
                    break
                got += len(piece)
            results[index] = f"{status} {got}" if got == length else f"0 {got} of {length} bytes"
    except Exception as error:  # a refused or reset connection is an answer to report
        results[index] = f"0 {type(error).__name__}: {error}"


threads = [threading.Thread(target=ask, args=(i,)) for i in range(count)]
for t in threads:
    t.start()
for t in threads:
    t.join()
for line in results:
    print(line)
for s in held:
    s.close()
