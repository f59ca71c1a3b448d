#!/usr/bin/env python3
"""Small HTTP/1.1 clients for the site benchmark.

  client.py idle PID COUNT PATH      opens COUNT keep-alive connections, one request each, and
                                     prints the server's resident memory growth per connection
  client.py sequential COUNT PATH    COUNT requests one after the other on one connection
                                     (PATH may hold {id}: replaced by a random article id up to
                                     the ARTICLES environment variable)
"""
import os
import random
import selectors
import socket
import sys
import time

HOST, PORT = "127.0.0.1", 8080


def request(path):
    return f"GET {path} HTTP/1.1\r\nHost: {HOST}:{PORT}\r\n\r\n".encode()


class Reply:
    """Collects one response on a socket; done once its head and Content-Length body arrived."""

    def __init__(self):
        self.data = b""
        self.status = 0

    def feed(self, chunk):
        self.data += chunk

    def done(self):
        head_end = self.data.find(b"\r\n\r\n")
        if head_end < 0:
            return False
        head = self.data[:head_end].decode("latin-1").split("\r\n")
        self.status = int(head[0].split()[1])
        length = 0
        for line in head[1:]:
            name, _, value = line.partition(":")
            if name.strip().lower() == "content-length":
                length = int(value)
        return len(self.data) >= head_end + 4 + length


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def open_sockets(pid):
    return sum(1 for fd in os.listdir(f"/proc/{pid}/fd")
               if os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:"))


def idle(pid, count, path):
    before = rss_kib(pid)
    selector = selectors.DefaultSelector()
    sockets = []
    pending = 0
    batch = 500  # stays under the listen backlog
    for start in range(0, count, batch):
        for _ in range(start, min(count, start + batch)):
            s = socket.create_connection((HOST, PORT))
            s.sendall(request(path))
            s.setblocking(False)
            sockets.append(s)
            selector.register(s, selectors.EVENT_READ, Reply())
            pending += 1
        while pending:
            for key, _ in selector.select(timeout=10):
                chunk = key.fileobj.recv(65536)
                if not chunk:
                    sys.exit("the server closed a connection before replying")
                key.data.feed(chunk)
                if key.data.done():
                    if key.data.status != 200:
                        sys.exit(f"status {key.data.status} for {path}")
                    selector.unregister(key.fileobj)
                    pending -= 1
    time.sleep(1)  # let the server settle into its idle wait
    after = rss_kib(pid)
    still_open = open_sockets(pid)
    if still_open < count:
        sys.exit(f"only {still_open} of {count} connections are still open")
    print(f"{(after - before) * 1024 / count:.0f} {before} {after}")
    for s in sockets:
        s.close()


def sequential(count, path):
    articles = int(os.environ.get("ARTICLES", "1"))
    rng = random.Random(1)  # the same pages on every run
    s = socket.create_connection((HOST, PORT))
    for _ in range(count):
        s.sendall(request(path.replace("{id}", str(rng.randint(1, articles)))))
        reply = Reply()
        while not reply.done():
            chunk = s.recv(65536)
            if not chunk:
                sys.exit("the server closed the connection")
            reply.feed(chunk)
        if reply.status != 200:
            sys.exit(f"status {reply.status} for {path}")
    s.close()


if __name__ == "__main__":
    if sys.argv[1] == "idle":
        idle(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    elif sys.argv[1] == "sequential":
        sequential(int(sys.argv[2]), sys.argv[3])
    else:
        sys.exit(__doc__)
