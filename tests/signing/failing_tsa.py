#!/usr/bin/env python3
"""A timestamp server on 127.0.0.1 that answers every request with an error
and logs the path and content type it was asked with, one line a request.
Writes the port it listens on to PORT_FILE once it listens.

Usage: failing_tsa.py PORT_FILE LOG_FILE"""
import http.server
import os
import sys


class Failing(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with open(sys.argv[2], "a") as log:
            log.write("%s %s\n" % (self.path, self.headers.get("Content-Type")))
        self.send_error(503)

    def log_message(self, *args):
        pass


server = http.server.HTTPServer(("127.0.0.1", 0), Failing)
# Written whole or not at all, for the script that waits for it.
with open(sys.argv[1] + ".new", "w") as f:
    f.write(str(server.server_port))
os.rename(sys.argv[1] + ".new", sys.argv[1])
server.serve_forever()
