#!/usr/bin/env python3
"""A small online lobby service for the launcher's tests, on 127.0.0.1 only.

Usage: fake_lobby.py LOG_FILE. Binds port 0, prints the port on one line and
serves until it is terminated. Every request is appended to LOG_FILE as one
line: METHOD PATH BODY (the body with line breaks as \\n).

Routes:
  POST /room            check-in: registers the secret, answers the waiting room
  POST /room/leave      forgets the secret's player
  POST /room/decline    drops the secret's invitation with that code
  GET  /lobby           the open matches
  GET  /code/CODE       a code lookup: 200 with the match, 404, or the status set for it
  POST /control         test control, a JSON object with any of:
      "players":   [{"id", "name", "games"}] added to every answer's room
      "invite":    {"to": ID, "code", "from", "name", "game", "title", "version"}
      "match":     {"game", "title", "version", "code", "name", "waiting"}
      "lookup":    {"code": CODE, "status": N, "game", "title", "version", "error"}
      "mode":      "" | "slow" | "huge" | "notjson" | "spaces"
      "raw":       {PATH: TEXT} answered as it is on that path (GET or POST)
  GET  /state           the players known, as JSON (for the tests' checks)
"""
import json
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
log_path = sys.argv[1]
players = {}  # secret -> {"id", "name", "games", "blocked", "invitable", "seen"}
extra_players = []
invitations = {}  # player id -> [invitation]
matches = []
lookups = {}
raw = {}
mode = ""
next_id = [1]


def compact(value):
    return json.dumps(value, separators=(",", ":"))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, status, text):
        body = text.encode() if isinstance(text, str) else text
        self.send_response(status)
        self.send_header("content-type", "application/json")
        self.send_header("content-length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def hostile(self, normal):
        """The answer as the current mode shapes it, or None when the mode is off."""
        if mode == "slow":
            time.sleep(9)
            return normal
        if mode == "huge":
            return '{"players":[],"matches":[' + ",".join(['{"code":"x","name":"' + "y" * 1000 + '"}'] * 1000) + "]}"
        if mode == "notjson":
            return '<html><p>"players" and {"matches":[{"code":"\\'  # ends in a lone backslash
        if mode == "spaces":
            return normal.replace('":', '" : ')
        return normal

    def record(self, body):
        with lock, open(log_path, "a") as f:
            f.write("%s %s %s\n" % (self.command, self.path, body.replace("\n", "\\n")))

    def do_GET(self):
        self.record("")
        with lock:
            if self.path in raw:
                return self.answer(200, raw[self.path])
            if self.path == "/lobby":
                text = compact({"matches": matches})
            elif self.path == "/state":
                return self.answer(200, compact(list(players.values())))
            elif self.path.startswith("/code/"):
                code = self.path[6:]
                entry = lookups.get(code)
                if entry is None:
                    found = [m for m in matches if m.get("code") == code]
                    if not found:
                        return self.answer(404, compact({"error": "unknown code"}))
                    entry = dict(found[0], status=200)
                entry = dict(entry)
                status = entry.pop("status", 200)
                return self.answer(status, compact(entry))
            else:
                return self.answer(404, "{}")
        self.answer(200, self.hostile(text))

    def do_POST(self):
        length = int(self.headers.get("content-length", "0"))
        body = self.rfile.read(length).decode("utf-8", "replace")
        self.record(body)
        global mode
        if self.path in raw:
            return self.answer(200, raw[self.path])
        try:
            data = json.loads(body)
        except ValueError:
            return self.answer(400, compact({"error": "bad body"}))
        with lock:
            if self.path == "/control":
                extra_players.extend(data.get("players", []))
                if "invite" in data:
                    invite = dict(data["invite"])
                    invitations.setdefault(invite.pop("to"), []).append(invite)
                if "match" in data:
                    matches.append(data["match"])
                if "lookup" in data:
                    entry = dict(data["lookup"])
                    lookups[entry.pop("code")] = entry
                if "mode" in data:
                    mode = data["mode"]
                raw.update(data.get("raw", {}))
                return self.answer(200, "{}")
            secret = data.get("secret", "")
            if self.path == "/room/leave":
                players.pop(secret, None)
                return self.answer(200, "{}")
            if self.path == "/room/decline":
                me = players.get(secret)
                if me:
                    code = data.get("code")
                    invitations[me["id"]] = [i for i in invitations.get(me["id"], []) if i.get("code") != code]
                return self.answer(200, "{}")
            if self.path != "/room":
                return self.answer(404, "{}")
            me = players.get(secret)
            if me is None:
                me = {"id": "p%d" % next_id[0]}
                next_id[0] += 1
                players[secret] = me
            me.update(name=data.get("name", ""), games=data.get("games", []), blocked=data.get("blocked", []),
                      invitable=data.get("invitable", True), protocol=data.get("protocol"),
                      version=data.get("version"), seen=time.time())
            others = [
                {"id": p["id"], "name": p["name"], "games": p["games"]}
                for p in players.values()
                if p is not me and p["id"] not in me["blocked"] and me["id"] not in p["blocked"]
            ] + extra_players
            answer = {"id": me["id"], "players": others, "invitations": invitations.get(me["id"], [])}
            if data.get("lobby"):
                answer["matches"] = matches
            text = compact(answer)
        self.answer(200, self.hostile(text))


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
