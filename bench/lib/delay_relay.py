#!/usr/bin/env python3
"""A distant server on loopback: a TCP relay that holds every chunk it reads
DELAY_MS milliseconds before passing it on, in each direction, so a round trip
through it costs twice DELAY_MS on top of the loopback's own. The order of the
bytes is kept and nothing is dropped; a chunk is held from the moment it was
read, so a burst of chunks arrives as a burst, DELAY_MS later, as on a long
link with room to spare (no bandwidth limit, no kernel queueing discipline).

Both sides acknowledge at once (TCP_QUICKACK before every read) and send at
once (TCP_NODELAY): the relay itself adds no delayed acknowledgement a sender
with Nagle's algorithm would wait on, only the delay it is asked for.

It listens on 127.0.0.1, prints "port N" on its first line once it does
(PORT 0 picks a free port) and relays every connection to TARGET_HOST
TARGET_PORT until it is ended (SIGTERM or SIGINT). TLS passes through
untouched: the client still checks the target's certificate.

usage: delay_relay.py PORT TARGET_HOST TARGET_PORT DELAY_MS
"""
import asyncio
import signal
import socket
import sys

CHUNK = 65536


def tune(sock):
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


async def pump(loop, source, sink, delay):
    """Reads chunks from source and writes each to sink `delay` seconds after
    it was read; at the end of the stream the write side of sink is shut."""
    held = asyncio.Queue()

    async def forward():
        while True:
            due, chunk = await held.get()
            if chunk is None:
                break
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            await loop.sock_sendall(sink, chunk)
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    writer = asyncio.ensure_future(forward())
    try:
        while True:
            source.setsockopt(socket.IPPROTO_TCP, socket.TCP_QUICKACK, 1)
            chunk = await loop.sock_recv(source, CHUNK)
            if not chunk:
                break
            held.put_nowait((loop.time() + delay, chunk))
    except OSError:
        pass
    held.put_nowait((loop.time() + delay, None))
    try:
        await writer
    except OSError:
        pass


async def relay(loop, client, target, delay):
    try:
        server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        server.setblocking(False)
        await loop.sock_connect(server, target)
    except OSError:
        client.close()
        return
    for s in (client, server):
        tune(s)
    try:
        await asyncio.gather(pump(loop, client, server, delay), pump(loop, server, client, delay))
    finally:
        client.close()
        server.close()


async def main():
    port, host, target_port, delay_ms = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    target = (socket.gethostbyname(host), int(target_port))
    delay = float(delay_ms) / 1000.0
    loop = asyncio.get_running_loop()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", int(port)))
    listener.listen(64)
    listener.setblocking(False)
    print(f"port {listener.getsockname()[1]}", flush=True)
    stop = loop.create_future()
    for sig in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(sig, lambda: stop.done() or stop.set_result(None))
    tasks = set()

    async def accept():
        while True:
            client, _ = await loop.sock_accept(listener)
            client.setblocking(False)
            task = asyncio.ensure_future(relay(loop, client, target, delay))
            tasks.add(task)
            task.add_done_callback(tasks.discard)

    acceptor = asyncio.ensure_future(accept())
    await stop
    acceptor.cancel()
    for task in list(tasks):
        task.cancel()
    listener.close()


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip().splitlines()[-1])
    asyncio.run(main())
