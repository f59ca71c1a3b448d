"""A TCP proxy between the binary and PostgreSQL that follows the wire protocol far enough to break
it on purpose: it knows the start-up packet (and forwards an SSL or GSS request and its one-byte
answer), then reads the server's typed messages (a type byte and an int32 length), so it can act
on the first DataRow of a result. One fault at a time is on; commands on standard input switch it:

  on reset            every result's first DataRow resets the binary's connection (RST)
  on truncate         every result's first DataRow is sent half, then the connection ends (FIN)
  on hold SECONDS     every result stops for SECONDS after its first DataRow
  on refuse           existing connections reset; the port refused until off
  on hang             existing connections reset; new ones accepted, read, never answered
  on trickle          1 byte per 10 ms both ways on every connection
  on doom SEED        every other connection (open or new) resets at a random byte of its
                      traffic
  off                 healthy again: a hold already begun runs its course, a hung connection
                      stays hung
  stats               one JSON line: connections open to the binary and upstream, and what the
                      faults did

Each command is answered by one line on standard output ("ok" or the stats); "listening" is
printed once the port is open. By hand:

  wire_proxy.py --listen 5432 --upstream 5433
"""

import argparse
import asyncio
import json
import random
import socket
import struct
import sys

SSL_REQUEST, GSS_REQUEST, CANCEL_REQUEST = 80877103, 80877104, 80877102
TRICKLE_PAUSE = 0.01  # seconds between the bytes of a trickle
DOOM_WITHIN = 4096  # bytes: a doomed connection resets within this much more traffic


async def quietly(coroutine):
    """Runs one direction of a link; its end (either side gone) ends the link."""
    try:
        await coroutine
    except (OSError, asyncio.IncompleteReadError):
        pass


class Link:
    """One connection of the binary's, and its upstream one once opened."""

    def __init__(self, proxy, reader, writer):
        self.proxy = proxy
        self.reader, self.writer = reader, writer
        self.up_reader = self.up_writer = None
        self.tasks = []
        self.done = asyncio.Event()
        self.moved = 0  # bytes forwarded both ways
        self.doomed_at = None  # resets when `moved` reaches it

    def reset(self):
        """Ends the binary's side with RST (linger 0) and the upstream side plainly."""
        sock = self.writer.get_extra_info("socket")
        if sock is not None and sock.fileno() >= 0:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.writer.transport.abort()
        self.finish()

    def finish(self):
        """Ends both sides after what was written is flushed."""
        for w in (self.writer, self.up_writer):
            if w is not None:
                w.close()
        for t in self.tasks:
            if t is not asyncio.current_task():
                t.cancel()
        self.done.set()

    def doom(self, rng):
        self.doomed_at = self.moved + rng.randrange(DOOM_WITHIN)

    async def send(self, writer, data):
        """Writes data on, byte by byte while the trickle is on; resets a doomed link at its
        byte. Returns False once the link was reset."""
        if self.doomed_at is not None and self.moved + len(data) >= self.doomed_at:
            writer.write(data[:self.doomed_at - self.moved])
            self.proxy.acted("doomed")
            self.reset()
            return False
        self.moved += len(data)
        sent = 0
        while sent < len(data) and self.proxy.fault == "trickle":
            writer.write(data[sent:sent + 1])
            sent += 1
            self.proxy.acted("trickled")
            await writer.drain()
            await asyncio.sleep(TRICKLE_PAUSE)
        writer.write(data[sent:])
        await writer.drain()
        return True

    async def run(self):
        try:
            if self.proxy.fault == "hang":
                self.proxy.acted("hung")
                while await self.reader.read(65536):
                    pass
                return
            self.up_reader, self.up_writer = await asyncio.open_connection(
                "127.0.0.1", self.proxy.upstream)
            self.proxy.upstream_open += 1
            typed = await self.start_up()
            self.tasks = [asyncio.create_task(quietly(self.pump_up())),
                          asyncio.create_task(quietly(self.pump_down(typed)))]
            await asyncio.wait(self.tasks, return_when=asyncio.FIRST_COMPLETED)
        except (OSError, asyncio.IncompleteReadError, asyncio.CancelledError):
            pass
        finally:
            if self.up_writer is not None:
                self.proxy.upstream_open -= 1
            self.finish()

    async def start_up(self):
        """Forwards start-up packets until the typed messages begin; False when the rest is
        opaque (TLS, GSS encryption, a cancel request)."""
        while True:
            head = await self.reader.readexactly(8)
            length, code = struct.unpack("!ii", head)
            body = await self.reader.readexactly(length - 8)
            if not await self.send(self.up_writer, head + body):
                raise asyncio.CancelledError
            if code == CANCEL_REQUEST:
                return False
            if code not in (SSL_REQUEST, GSS_REQUEST):
                return True
            answer = await self.up_reader.readexactly(1)
            if not await self.send(self.writer, answer):
                raise asyncio.CancelledError
            if answer != b"N":
                return False

    async def pump_up(self):
        while chunk := await self.reader.read(65536):
            if not await self.send(self.up_writer, chunk):
                return

    async def pump_down(self, typed):
        if not typed:
            while chunk := await self.up_reader.read(65536):
                if not await self.send(self.writer, chunk):
                    return
            return
        previous = None
        while True:
            head = await self.up_reader.readexactly(5)
            body = await self.up_reader.readexactly(struct.unpack("!i", head[1:])[0] - 4)
            kind, first_row = head[:1], head[:1] == b"D" and previous != b"D"
            previous = kind
            fault = self.proxy.fault
            if first_row and fault == "reset":
                self.proxy.acted("reset")
                self.reset()
                return
            if first_row and fault == "truncate":
                self.writer.write(head + body[:len(body) // 2])
                self.proxy.acted("truncated")
                self.finish()
                return
            if not await self.send(self.writer, head + body):
                return
            if first_row and fault == "hold":
                self.proxy.acted("held")
                await asyncio.sleep(self.proxy.hold)


class Proxy:
    def __init__(self, listen, upstream):
        self.listen, self.upstream = listen, upstream
        self.fault, self.hold, self.rng = None, 0.0, random.Random()
        self.spared = False  # whether the last connection the doom came to was spared
        self.links = set()
        self.upstream_open = 0
        self.counts = {}
        self.server = None

    def acted(self, what):
        self.counts[what] = self.counts.get(what, 0) + 1

    async def open_port(self):
        self.server = await asyncio.start_server(self.accept, "127.0.0.1", self.listen,
                                                 reuse_address=True)

    def close_port(self):
        if self.server is not None:
            self.server.close()
            self.server = None

    async def accept(self, reader, writer):
        link = Link(self, reader, writer)
        self.links.add(link)
        if self.fault == "doom":
            self.doom_every_other(link)
        try:
            await link.run()
        finally:
            self.links.discard(link)

    def doom_every_other(self, link):
        self.spared = not self.spared
        if not self.spared:
            link.doom(self.rng)

    def reset_all(self):
        for link in list(self.links):
            self.acted("reset at start")
            link.reset()

    async def command(self, line):
        words = line.split()
        if not words:
            return "ok"
        if words[0] == "stats":
            return json.dumps({"downstream": len(self.links), "upstream": self.upstream_open,
                               **self.counts})
        if words[0] == "off":
            if self.fault == "refuse":
                await self.open_port()
            self.fault = None
            for link in self.links:
                link.doomed_at = None
            return "ok"
        if words[0] != "on" or len(words) < 2:
            return f"unknown command: {line.strip()}"
        kind = words[1]
        self.counts = {}
        if kind == "hold":
            self.hold = float(words[2])
        if kind == "doom":
            self.rng, self.spared = random.Random(int(words[2])), True
            for link in self.links:
                self.doom_every_other(link)
        self.fault = kind
        if kind in ("refuse", "hang"):
            self.reset_all()
        if kind == "refuse":
            self.close_port()
        return "ok"

    async def serve(self):
        await self.open_port()
        print("listening", flush=True)
        loop = asyncio.get_running_loop()
        stdin = asyncio.StreamReader()
        await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
        while line := await stdin.readline():
            print(await self.command(line.decode()), flush=True)


def main():
    parser = argparse.ArgumentParser(description="A PostgreSQL wire proxy that injects faults.")
    parser.add_argument("--listen", type=int, default=5432, help="port on 127.0.0.1")
    parser.add_argument("--upstream", type=int, required=True, help="server's port on 127.0.0.1")
    args = parser.parse_args()
    asyncio.run(Proxy(args.listen, args.upstream).serve())


if __name__ == "__main__":
    main()
