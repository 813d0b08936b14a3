"""A stand-in for the identity platform and Microsoft Graph over HTTPS on 127.0.0.1, for tests.

Answers from a routes file that the test rewrites at will (read again for every request): a list
of {"method", "path", optional "prefix", optional "body_contains", "status", "reason", "body",
"headers"}; the first route whose method and path (with its query) match, and whose body_contains
is in the request body, answers. A route with "prefix" true matches every path that starts with
its own, whatever query follows. "{base}" in a body or header value becomes
https://127.0.0.1:PORT, and "{state}" the request's "state" query parameter, encoded again for a
URL (empty when it has none), so that a redirect can hand the state back as a sign-in does. A
route with "chunked" true sends its body chunked, without a length ahead. Every
request is appended to the log as one JSON line: method, path, headers (in order), body.
"""
import argparse
import json
import ssl
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

parser = argparse.ArgumentParser()
parser.add_argument("--port", type=int, required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--routes", required=True)
parser.add_argument("--log", required=True)
args = parser.parse_args()

base = "https://127.0.0.1:%d" % args.port
log_lock = threading.Lock()


# The routes as last parsed, with the bytes they were parsed from: a large route file (pages of
# thousands of users) is parsed again only when the test has changed it.
routes_cache = (None, None)


def load_routes():
    global routes_cache
    with open(args.routes, "rb") as f:
        raw = f.read()
    cached_raw, cached = routes_cache
    if raw != cached_raw:
        cached = json.loads(raw.decode("utf-8"))
        routes_cache = (raw, cached)
    return cached


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # The headers and the body go out in two writes: without this, the body waits for the
    # client's delayed acknowledgement of the headers (some 40 ms a request).
    disable_nagle_algorithm = True

    def log_message(self, *unused):
        pass

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        with log_lock:
            with open(args.log, "a", encoding="utf-8") as log:
                log.write(json.dumps({"method": self.command, "path": self.path,
                                      "headers": [[k, v] for k, v in self.headers.items()], "body": body}) + "\n")
        routes = load_routes()
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        state = urllib.parse.quote(query.get("state", [""])[0], safe="")

        def fill(text):
            return text.replace("{base}", base).replace("{state}", state)

        for route in routes:
            if route["method"] != self.command:
                continue
            if route.get("prefix"):
                if not self.path.startswith(route["path"]):
                    continue
            elif route["path"] != self.path:
                continue
            if route.get("body_contains") and route["body_contains"] not in body:
                continue
            payload = fill(route.get("body", "")).encode("utf-8")
            self.send_response(route.get("status", 200), route.get("reason"))
            for name, value in route.get("headers", {}).items():
                self.send_header(name, fill(value))
            if route.get("chunked"):
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                self.wfile.write(b"%x\r\n%s\r\n0\r\n\r\n" % (len(payload), payload))
                return
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)
            return
        payload = b'{"error":{"code":"Request_ResourceNotFound","message":"no route"}}'
        self.send_response(404, "Not Found")
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    do_GET = answer
    do_POST = answer


server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
server.serve_forever()
