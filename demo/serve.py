#!/usr/bin/env python3
"""Serves a folder on 127.0.0.1 at a free port; prints the port, then serves until killed."""
import functools
import http.server
import sys


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    # Room for every connection a run opens at once (the default of 5 drops
    # the rest, which the client then retries a second later).
    request_queue_size = 128


def main(folder):
    handler = functools.partial(Quiet, directory=folder)
    with Server(("127.0.0.1", 0), handler) as server:
        print(server.server_address[1], flush=True)
        server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1])
