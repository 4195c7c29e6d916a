#!/usr/bin/env python3
"""Serves the MIRAL page on this machine, with the headers that give it shared memory.

    serve.py [--port N] [--host ADDRESS] [FOLDER]     (default: 127.0.0.1:8080, dist/web)

The show's WebAssembly threads share one memory, which browsers allow only on a
cross-origin isolated page: every answer carries Cross-Origin-Opener-Policy:
same-origin and Cross-Origin-Embedder-Policy: require-corp. Runs until interrupted.
"""
import argparse
import functools
import http.server
import os
import sys


class IsolatedHandler(http.server.SimpleHTTPRequestHandler):
    """Static files with the cross-origin isolation headers, never cached."""

    extensions_map = {
        **http.server.SimpleHTTPRequestHandler.extensions_map,
        ".js": "text/javascript",
        ".wasm": "application/wasm",
        ".html": "text/html; charset=utf-8",
    }

    def end_headers(self):
        self.send_header("Cross-Origin-Opener-Policy", "same-origin")
        self.send_header("Cross-Origin-Embedder-Policy", "require-corp")
        self.send_header("Cross-Origin-Resource-Policy", "same-origin")
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        # One line per request is noise while watching the show; errors still show.
        pass


def main():
    parser = argparse.ArgumentParser(description="Serve the MIRAL page with COOP/COEP headers.")
    parser.add_argument("folder", nargs="?", default="dist/web", help="the page's folder (default: dist/web)")
    parser.add_argument("--port", type=int, default=8080, help="port (default: 8080; 0 picks a free one)")
    parser.add_argument("--host", default="127.0.0.1", help="address to listen on (default: 127.0.0.1)")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        sys.exit(f"serve.py: {args.folder} has no index.html (build it first: ./run.sh web)")
    if not 0 <= args.port <= 65535:
        sys.exit(f"serve.py: --port {args.port} is not a port number (0 to 65535)")
    handler = functools.partial(IsolatedHandler, directory=args.folder)
    try:
        server = http.server.ThreadingHTTPServer((args.host, args.port), handler)
    except OSError as error:
        sys.exit(f"serve.py: cannot listen on {args.host}:{args.port}: {error.strerror}")
    host, port = server.server_address[:2]
    print(f"MIRAL is served on http://{host}:{port}/ (Ctrl+C stops it)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
