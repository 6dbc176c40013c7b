#!/usr/bin/env python3
"""The demo's link status publisher: what a real deployment's backend sends
its broker about the links of every VPN.

    demo-status.py --fixtures <state-dir>/fixtures --service-logs <prefix>/logs [--every S]

Started and stopped by scripts/demo.sh. Every second it reads
- the openvpn server's status file (<fixtures>/openvpn/status.txt): the
  accounts connected to the demo's server, with their public and tunnel
  addresses;
- the newest service log in --service-logs: the VPN the local service has
  up ("VPN Connection State" lines), since the one demo server stands for the
  server of every VPN;
- the backend's model (GET /control/state): gateways, users, devices and
  their statuses.
A connected account becomes CONNECTED in that VPN in the backend's model
(POST /control/status, so the REST status poll says the same), and
DISCONNECTED again when it leaves; at start the seed's pretend user links are
set DISCONNECTED. Then "vpn<id>/status" is published (retained, so a client
that subscribes gets it at once) for every VPN whenever it changes, and again
every --every seconds, because a client that reloads its objects forgets the
statuses until the next message. The payload is the one of
tests/fixtures/broker/publish.py: the gateway and user links that are
connected or connecting, and the CONNECTED devices behind connected gateways.
"""

import argparse
import glob
import json
import os
import re
import ssl
import subprocess
import sys
import time
import urllib.request

FIXTURES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "fixtures")
sys.path.insert(0, FIXTURES)
sys.path.insert(0, os.path.join(FIXTURES, "broker"))
from envfile import read_env  # noqa: E402
from publish import status_payload  # noqa: E402

STATE_LINE = re.compile(r"VPN Connection State: +\"?\[([A-Z_]+)\], ?(-?\d*)")
# The events that change the service's VPN state; others (AUTH_FAILED, ...)
# are passed on in the same lines and leave it as it was.
STATES = ("UNKNOWN", "RESOLVE", "WAIT", "CONNECTING", "RECONNECTING", "GET_CONFIG", "ASSIGN_IP",
          "CONNECTED", "DISCONNECTED")
UP_WORDS = ("ESTABLISHED", "CONNECTED")


def log(text):
    sys.stderr.write("demo-status: %s\n" % text)
    sys.stderr.flush()


def server_clients(text):
    """CLIENT_LIST rows of an openvpn status file (version 2):
    {common name: (public IPv4, tunnel IPv4)}."""
    out = {}
    for line in text.splitlines():
        fields = line.split(",")
        if len(fields) < 4 or fields[0] != "CLIENT_LIST":
            continue
        name, real, virtual = fields[1], fields[2], fields[3]
        # "203.0.113.5:41234" (IPv4) or "[AF_INET]203.0.113.5:41234"
        real = real.rsplit("]", 1)[-1].rsplit(":", 1)[0]
        out[name] = (real, virtual)
    return out


class ServiceLog:
    """Follows the newest service log for the VPN the service has up."""

    def __init__(self, folder):
        self.folder = folder
        self.name = None
        self.offset = 0
        self.state = None  # (state word, VPN id or None)

    def vpn_up(self):
        files = sorted(glob.glob(os.path.join(self.folder, "Log_*.txt")))
        if not files:
            return None
        if files[-1] != self.name:
            # A new file of the same service goes on where the last one ended.
            self.name, self.offset = files[-1], 0
        try:
            with open(self.name, "rb") as f:
                f.seek(self.offset)
                data = f.read()
        except OSError:
            return None
        end = data.rfind(b"\n")
        if end >= 0:
            self.offset += end + 1
            for line in data[:end].decode("utf-8", "replace").splitlines():
                match = STATE_LINE.search(line)
                if match and match.group(1) in STATES:
                    self.state = (match.group(1), int(match.group(2)) if match.group(2) else None)
        if self.state and self.state[0] == "CONNECTED":
            return self.state[1]
        return None


def link(entry):
    """(connected?) of a status element of the backend's model, None when down."""
    if entry.get("enabled", 1) not in (1, "1"):
        return None
    word = entry.get("status", "")
    if word in UP_WORDS:
        return True
    if word == "CONNECTING":
        return False
    return None


def address(text):
    return text if re.fullmatch(r"\d+\.\d+\.\d+\.\d+", text or "") else "0.0.0.0"


def payloads(state):
    """{VPN id: status payload} from the backend's model (GET /control/state)."""
    status = {(s["acc_id"], s.get("vpn_id")): s for s in state.get("status", [])}
    subnet_gw = {s["idsubnet"]: s["acc_id"] for s in state.get("subnets", [])}
    out = {}
    for vpn in state.get("vpns", []):
        vid = vpn["idvpn"]
        links, up_gateways = [], set()
        for gw in state.get("gateways", []):
            entry = status.get((gw["idacc"], None))
            connected = link(entry) if entry and gw["vpn_id"] == vid else None
            if connected is not None:
                links.append(("gw", gw["idacc"], connected, address(entry.get("remote_real_ip")),
                              address(entry.get("remote_vpn_ip"))))
                if connected:
                    up_gateways.add(gw["idacc"])
        for user in state.get("users", []):
            entry = status.get((user["idacc"], vid))
            connected = link(entry) if entry and vid in user.get("vpns", []) else None
            if connected is not None:
                links.append(("user", user["idacc"], connected, address(entry.get("remote_real_ip")),
                              address(entry.get("remote_vpn_ip"))))
        devices = [d["iddevice"] for d in state.get("devices", [])
                   if d.get("status") == "CONNECTED" and subnet_gw.get(d["subnet_id"]) in up_gateways]
        out[vid] = status_payload(links, devices)
    return out


def user_links(state, clients, vpn_up):
    """{(account id, VPN id): (public, tunnel)} of the accounts connected now."""
    out = {}
    if vpn_up is None:
        return out
    for user in state.get("users", []):
        if user["username"] in clients and vpn_up in user.get("vpns", []):
            out[(user["idacc"], vpn_up)] = clients[user["username"]]
    return out


class Backend:
    def __init__(self, env):
        base = env["BACKEND_URL"]
        self.control = base[:base.index("/api/")] + "/control/" if "/api/" in base else base + "control/"
        self.tls = ssl.create_default_context(cafile=env["BACKEND_CA"])

    def call(self, what, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.control + what, data=data, method="POST" if data else "GET")
        request.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(request, context=self.tls, timeout=10) as reply:
            return json.load(reply)

    def set_user(self, acc, vid, public="", tunnel="", word="DISCONNECTED"):
        self.call("status", {"acc_id": acc, "vpn_id": vid, "status": word,
                             "remote_real_ip": public, "remote_vpn_ip": tunnel})


def publish(broker, vid, payload):
    subprocess.run(["mosquitto_pub", "-h", broker["BROKER_HOST"], "-p", str(broker["BROKER_PORT"]),
                    "--cafile", broker["BROKER_CA"], "--cert", broker["BROKER_CERT"],
                    "--key", broker["BROKER_KEY"], "-q", "0", "-r", "-t", "vpn%d/status" % vid, "-s"],
                   input=payload, check=True, timeout=20)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--fixtures", required=True, help="the state folder of tests/fixtures/start-all.sh")
    parser.add_argument("--service-logs", required=True, help="the service's log folder (<prefix>/logs)")
    parser.add_argument("--every", type=float, default=5.0, help="seconds between repeated messages")
    args = parser.parse_args()

    env = read_env(os.path.join(args.fixtures, "fixtures.env"))
    backend = Backend(env)
    status_file = os.path.join(args.fixtures, "openvpn", "status.txt")
    service = ServiceLog(args.service_logs)

    # The seed's user links are made up; from now on they follow the server.
    for entry in backend.call("state").get("status", []):
        if entry.get("vpn_id") is not None and entry.get("status") != "DISCONNECTED":
            backend.set_user(entry["acc_id"], entry["vpn_id"])
    linked, sent, last_round = {}, {}, 0.0
    while True:
        try:
            try:
                with open(status_file, encoding="utf-8") as f:
                    clients = server_clients(f.read())
            except OSError:
                clients = {}
            state = backend.call("state")
            now = user_links(state, clients, service.vpn_up())
            for key in set(linked) - set(now):
                backend.set_user(*key)
                log("account %d left VPN %d" % key)
            for key, (public, tunnel) in now.items():
                if linked.get(key) != (public, tunnel):
                    backend.set_user(key[0], key[1], public, tunnel, "CONNECTED")
                    log("account %d connected to VPN %d (%s, %s)" % (key + (public, tunnel)))
            if now != linked:
                linked = now
                state = backend.call("state")
            again = time.monotonic() - last_round >= args.every
            for vid, payload in sorted(payloads(state).items()):
                if again or sent.get(vid) != payload:
                    publish(env, vid, payload)
                    sent[vid] = payload
            if again:
                last_round = time.monotonic()
        except (OSError, ValueError, subprocess.SubprocessError) as e:
            log("this round failed: %s" % e)
        time.sleep(1)


if __name__ == "__main__":
    sys.exit(main())
