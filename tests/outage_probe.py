"""Run inside a fresh network namespace, where nothing listens on 127.0.0.1:5432: starts the
binary there, asks for the home page and an article page, and prints the replies as JSON."""

import fcntl
import json
import socket
import struct

from support import PLAIN_TEMPLATES, Server, get

SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1


def loopback_up():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request)[:18])[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


def main():
    loopback_up()
    replies = {}
    with Server({f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}):
        for target in ["/", "/1/x", "/nope"]:
            reply = get(target)
            replies[target] = {"status": reply.status, "body": reply.body,
                               "type": reply.header("Content-Type")}
    print(json.dumps(replies))


if __name__ == "__main__":
    main()
