#!/usr/bin/env python3
"""A scripted HTTPS server on 127.0.0.1 for the sign-in tests.

Usage: https_server.py CERT KEY SCRIPT LOG PORT_FILE LIFETIME_S

SCRIPT is a JSON object by path: {"/api/x": {"status": 200, "body": "...", "headers_delay": 0,
"body_delay": 0, "location": "...", "type": "..."}}; a path not in it gets 404. Each request is appended
to LOG as one JSON line (method, path, headers, body, sni). The chosen port goes to PORT_FILE. The server
stops by itself after LIFETIME_S seconds.
"""
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time

cert, key, script_path, log_path, port_path, lifetime = sys.argv[1:7]
with open(script_path, encoding="utf-8") as f:
    script = json.load(f)
log_lock = threading.Lock()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body,
            "sni": getattr(self.connection, "velto_sni", None),
        }
        with log_lock, open(log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")
        plan = script.get(self.path.split("?")[0], {"status": 404, "body": ""})
        time.sleep(plan.get("headers_delay", 0))
        payload = plan.get("body", "").encode("utf-8")
        self.send_response(plan.get("status", 200))
        self.send_header("Content-Type", plan.get("type", "application/json"))
        self.send_header("Content-Length", str(len(payload)))
        if "location" in plan:
            self.send_header("Location", plan["location"])
        self.end_headers()
        self.wfile.flush()
        delay = plan.get("body_delay", 0)
        if delay:
            half = len(payload) // 2
            self.wfile.write(payload[:half])
            self.wfile.flush()
            time.sleep(delay)
            self.wfile.write(payload[half:])
        else:
            self.wfile.write(payload)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True

    def get_request(self):
        sock, address = self.socket.accept()
        try:
            return context.wrap_socket(sock, server_side=True), address
        except (ssl.SSLError, OSError):
            sock.close()
            raise

    def handle_error(self, request, client_address):
        pass


def remember_sni(sock, name, ctx):
    sock.velto_sni = name


context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
context.sni_callback = remember_sni

server = Server(("127.0.0.1", 0), Handler)
with open(port_path + ".tmp", "w", encoding="utf-8") as f:
    f.write(str(server.server_address[1]))
os.rename(port_path + ".tmp", port_path)
threading.Timer(float(lifetime), server.shutdown).start()
server.serve_forever()
