#!/usr/bin/env python3
"""The demo's status publisher (scripts/demo-status.py) with the real
fixtures: what the broker carries on "vpn<id>/status" and what the backend's
status poll answers, before, while and after an account is connected through
the openvpn server. Needs root (the openvpn server's network namespace)."""

import ipaddress
import json
import os
import ssl
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request

SOURCE = os.environ.get("TESSAL_SOURCE_DIR") or os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
FIXTURES = os.path.join(SOURCE, "tests", "fixtures")
sys.path.insert(0, FIXTURES)
from envfile import read_env  # noqa: E402
from ovpn_client import connect, fetch  # noqa: E402

SKIP = 77
USER_ID = 22  # BACKEND_USER of the seed, a member of VPN 1 only


def decode(payload):
    """{(kind, id): (connected, public, tunnel)} and the device ids of a status payload."""
    devices, count = struct.unpack_from("<HH", payload)
    assert len(payload) == 4 + 12 * count + 4 * devices, payload.hex()
    links = {}
    for i in range(count):
        word, public, tunnel = struct.unpack_from("<I4s4s", payload, 4 + 12 * i)
        links[("gw" if word >> 31 else "user", word & 0x1FFFFFFF)] = (
            bool(word >> 30 & 1), str(ipaddress.IPv4Address(public)), str(ipaddress.IPv4Address(tunnel)))
    ids = list(struct.unpack_from("<%di" % devices, payload, 4 + 12 * count))
    return links, ids


class Demo:
    def __init__(self, env):
        self.env = env
        self.tls = ssl.create_default_context(cafile=env["BACKEND_CA"])

    def message(self, vpn):
        """The retained status message of the VPN, as a subscriber gets it."""
        out = subprocess.run(
            ["mosquitto_sub", "-h", self.env["BROKER_HOST"], "-p", self.env["BROKER_PORT"],
             "--cafile", self.env["BROKER_CA"], "--cert", self.env["BROKER_CERT"], "--key", self.env["BROKER_KEY"],
             "-t", "vpn%d/status" % vpn, "-C", "1", "-W", "5", "-N"], stdout=subprocess.PIPE, check=False)
        return decode(out.stdout) if out.returncode == 0 and out.stdout else None

    def links(self, vpn):
        return (self.message(vpn) or ({}, []))[0]

    def user_status(self, vpn):
        base = self.env["BACKEND_URL"][:self.env["BACKEND_URL"].index("/api/")]
        with urllib.request.urlopen(base + "/control/state", context=self.tls, timeout=10) as reply:
            state = json.load(reply)
        return {s["acc_id"]: s["status"] for s in state["status"] if s.get("vpn_id") == vpn}

    def wait_for(self, what, check, seconds=40):
        deadline, seen = time.time() + seconds, None
        while time.time() < deadline:
            seen = check()
            if seen:
                return seen
            time.sleep(1)
        raise AssertionError("%s: not seen in %d s (last: %r)" % (what, seconds, seen))


def main():
    if os.geteuid() != 0:
        print("skipped: needs root for the openvpn server's network namespace")
        return SKIP
    if not os.environ.get("TESSAL_STALE_NETNS"):
        # Again in mounts of its own, where /run/netns holds an entry that is
        # no namespace here, as one that a process with private mounts left:
        # the demo's stop path stays quiet about it.
        return subprocess.run(["unshare", "--mount", "--propagation", "private", sys.executable,
                               os.path.abspath(__file__)], env=dict(os.environ, TESSAL_STALE_NETNS="1")).returncode
    os.makedirs("/run/netns", exist_ok=True)
    subprocess.run(["mount", "-t", "tmpfs", "netns", "/run/netns"], check=True)
    open("/run/netns/tovpn-stale", "w").close()
    with tempfile.TemporaryDirectory() as tmp:
        state, logs = os.path.join(tmp, "fixtures"), os.path.join(tmp, "logs")
        os.mkdir(logs)
        service_log = os.path.join(logs, "Log_2026_01_01__00_00_00_000.txt")
        start_all = os.path.join(FIXTURES, "start-all.sh")
        publisher = client = None

        def service_says(text):
            with open(service_log, "a") as f:
                f.write("[01/01/2026 00:00:01 000] INFO   : VPN Connection State:  \"%s\"\n" % text)

        try:
            subprocess.run(["bash", start_all, "start", state], check=True, stdout=subprocess.DEVNULL)
            env = read_env(os.path.join(state, "fixtures.env"))
            demo = Demo(env)
            service_says("[DISCONNECTED], ")
            publisher = subprocess.Popen([sys.executable, os.path.join(SOURCE, "scripts", "demo-status.py"),
                                          "--fixtures", state, "--service-logs", logs, "--every", "1"])

            # The seed's connected gateways and their CONNECTED devices; the
            # seed's made-up user links are gone.
            links, devices = demo.wait_for("VPN 1 status", lambda: demo.message(1))
            assert links == {("gw", 11): (True, "203.0.113.10", "10.8.0.2")}, links
            assert devices == [1001], devices
            links, devices = demo.message(2)
            assert links == {("gw", 13): (True, "198.51.100.20", "10.9.0.2")} and devices == [1007], links
            assert demo.message(3) == ({}, [])
            assert set(demo.user_status(1).values()) == {"DISCONNECTED"}, demo.user_status(1)

            # The account connects through the openvpn server to VPN 1.
            user, password = env["BACKEND_USER"], env["BACKEND_PASSWORD"]
            config, account = fetch(env, user, password)
            client, seen = connect(tmp, config, account, user, password, "tds%d" % (os.getpid() % 100000))
            assert any("Initialization Sequence Completed" in s for s in seen), "".join(seen[-15:])
            service_says("[CONNECTED], 1")
            # The server's status file can list the client a moment before
            # its tunnel address: wait for the link that carries both.
            connected, public, tunnel = demo.wait_for(
                "the user in VPN 1 with its tunnel address",
                lambda: (lambda link: link if link and link[2] else None)(demo.links(1).get(("user", USER_ID))))
            # As the server sees it: from the root side of its veth pair, an
            # address of its tunnel network.
            assert connected, "connecting only"
            assert ipaddress.ip_address(public) in ipaddress.ip_network(env["OVPN_REMOTE"] + "/30", strict=False), public
            assert ipaddress.ip_address(tunnel) in ipaddress.ip_network(env["OVPN_TUNNEL_SERVER"] + "/24", strict=False)
            assert ("gw", 11) in demo.links(1)
            assert demo.user_status(1)[USER_ID] == "CONNECTED"
            # Another event of the service (not a state) changes nothing.
            service_says("[AUTH_FAILED], 1")
            time.sleep(2)
            assert ("user", USER_ID) in demo.links(1)

            # The service ends the VPN: the account's link goes at once, even
            # before the server notices.
            service_says("[DISCONNECTED], 1")
            demo.wait_for("the user gone from VPN 1", lambda: ("user", USER_ID) not in demo.links(1))
            assert demo.user_status(1)[USER_ID] == "DISCONNECTED"

            for process in (client, publisher):
                process.terminate()
                process.wait(10)
            client = publisher = None
            stop = subprocess.run(["bash", os.path.join(SOURCE, "scripts", "demo.sh"), "stop", tmp],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            assert stop.returncode == 0 and stop.stderr == "", stop.stderr
            print("ok: the demo publishes its gateways and the connected account")
            return 0
        finally:
            if client:
                client.terminate()
                client.wait(10)
            if publisher:
                publisher.terminate()
                publisher.wait(10)
            subprocess.run(["bash", start_all, "stop", state], check=False)


if __name__ == "__main__":
    sys.exit(main())
