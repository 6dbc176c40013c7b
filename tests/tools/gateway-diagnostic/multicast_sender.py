#!/usr/bin/env python3
# Sends datagrams to the gateways' diagnostic multicast group from inside a
# network namespace of its own. One command per line on stdin:
#   <source address> <hex payload or "-" for an empty one> [...]
# sends the payloads back to back from the interface that holds the source
# address and answers "sent". Ends when stdin closes, i.e. when the test that
# started it goes away.
import socket
import sys

GROUP = ("239.0.0.10", 50600)

print("ready", flush=True)
for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    try:
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_TTL, 1)
        sock.setsockopt(socket.IPPROTO_IP, socket.IP_MULTICAST_IF, socket.inet_aton(parts[0]))
        for payload in parts[1:]:
            sock.sendto(b"" if payload == "-" else bytes.fromhex(payload), GROUP)
        print("sent", flush=True)
    except (OSError, ValueError) as error:
        print("error", error, flush=True)
    finally:
        sock.close()
