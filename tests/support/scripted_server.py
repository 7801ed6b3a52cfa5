#!/usr/bin/env python3
"""A small HTTP server for faults that a real server does not make.

Listens on 127.0.0.1 (a free port), prints the port on the first line of stdout, and answers
each connection once, by the scenario named in the request path (/<scenario>/...?query):

  /echo                  200; the body is the request as received (head and body)
  /cut?size=N&sent=M     declares Content-Length N, sends M bytes (default N/2), closes
  /nolength?size=N       200 without Content-Length; N bytes, then closes
  /badstatus             status line "HTTP/1.1 abc OK"
  /nostatus              no status line at all: raw bytes, then closes
  /bigheader?name=H&size=N   a header H (default X-Big) whose value is N bytes (default 5000)
  /ignorerange?size=N    200 with the whole N-byte body whatever Range asks
  /stall                 reads the request and never answers
  /stallbody?size=N&sent=M   headers for N bytes, M bytes of body, then silence
  /loop/K                302 to /loop/K+1, endlessly
  /chain/K               302 to /chain/K-1 while K > 0; /chain/0 answers 200 "done"
  /redirect?code=C&to=URL    status C (default 302) with Location URL
  /postclose             reads the request body (Content-Length) and closes without a status
  /status?code=C         status C with a short body
  /range416?size=N       416 for a Range other than "bytes=0-"; otherwise 200 with N bytes
  /nolengthstall?sent=M  200 without Content-Length, M bytes (default 100), then silence
  /form                  200 with text/plain lines describing the request body as Python's
                         email package parses it: "content_type VALUE", "length N",
                         "defects N", then per part "part NAME FILENAME CONTENT_TYPE DATA",
                         each of the four in hex ("-" when absent)
  /formauth?id=X         like /form behind Basic authentication (user "brivo", password
                         "secret"): 401 without it; adds the line "requests N", the number of
                         requests with id X whose body was read so far (both kinds)

Bodies are bytes i % 251 for i = 0..N-1, so a client can check them. Stop it with SIGTERM.
"""
import base64
import email.parser
import email.policy
import socket
import sys
import threading
import urllib.parse

FORM_REQUESTS = {}
FORM_LOCK = threading.Lock()


def body_bytes(n):
    return bytes(i % 251 for i in range(n))


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None, b""
        data += chunk
    head, _, rest = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(rest) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        rest += chunk
    return head + b"\r\n\r\n", rest


def respond(conn, status, headers, body, length=None):
    lines = [status]
    if length is None:
        length = len(body)
    if length is not False:
        lines.append("Content-Length: %d" % length)
    lines.extend(headers)
    lines.append("Connection: close")
    conn.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1") + body)


def header_value(head, wanted):
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == wanted:
            return value.strip()
    return None


def form_summary(head, body):
    def hexed(value):
        if value is None:
            return "-"
        if isinstance(value, str):
            value = value.encode("utf-8", "surrogateescape")
        return value.hex() or "-"

    content_type = header_value(head, b"content-type") or b""
    lines = ["content_type " + content_type.decode("latin-1"), "length %d" % len(body)]
    if content_type.lower().startswith(b"multipart/"):
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            b"Content-Type: " + content_type + b"\r\n\r\n" + body)
        lines.append("defects %d" % len(message.defects))
        for part in message.iter_parts():
            lines.append("part %s %s %s %s" % (
                hexed(part.get_param("name", header="content-disposition")),
                hexed(part.get_filename()), hexed(part.get("content-type")),
                hexed(part.get_payload(decode=True) or b"")))
    return lines


def answer_form(conn, head, body, extra=()):
    lines = form_summary(head, body) + list(extra)
    respond(conn, "HTTP/1.1 200 OK", ["Content-Type: text/plain"],
            ("\n".join(lines) + "\n").encode("latin-1"))


def stall(conn):
    # Silence until the client goes away or the server is stopped.
    try:
        while conn.recv(65536):
            pass
    except OSError:
        pass


def handle(conn):
    head, body = read_request(conn)
    if head is None:
        return
    target = head.split(b"\r\n")[0].split(b" ")[1].decode("latin-1")
    url = urllib.parse.urlsplit(target)
    query = dict(urllib.parse.parse_qsl(url.query))
    parts = url.path.strip("/").split("/")
    name = parts[0]
    size = int(query.get("size", "1000"))

    if name == "echo":
        respond(conn, "HTTP/1.1 200 OK", ["Content-Type: text/plain"], head + body)
    elif name == "cut":
        sent = int(query.get("sent", str(size // 2)))
        respond(conn, "HTTP/1.1 200 OK", [], body_bytes(sent), length=size)
    elif name == "nolength":
        respond(conn, "HTTP/1.1 200 OK", [], body_bytes(size), length=False)
    elif name == "badstatus":
        respond(conn, "HTTP/1.1 abc OK", [], b"bad status")
    elif name == "nostatus":
        conn.sendall(b"no status line here\r\n")
    elif name == "bigheader":
        header = query.get("name", "X-Big")
        length = int(query.get("size", "5000"))
        respond(conn, "HTTP/1.1 200 OK", ["%s: %s" % (header, "a" * length)], b"big")
    elif name == "ignorerange":
        respond(conn, "HTTP/1.1 200 OK", [], body_bytes(size))
    elif name == "stall":
        stall(conn)
    elif name == "stallbody":
        sent = int(query.get("sent", "100"))
        respond(conn, "HTTP/1.1 200 OK", [], body_bytes(sent), length=size)
        stall(conn)
    elif name == "loop":
        k = int(parts[1]) if len(parts) > 1 else 0
        respond(conn, "HTTP/1.1 302 Found", ["Location: /loop/%d" % (k + 1)], b"")
    elif name == "chain":
        k = int(parts[1]) if len(parts) > 1 else 0
        if k > 0:
            respond(conn, "HTTP/1.1 302 Found", ["Location: /chain/%d" % (k - 1)], b"")
        else:
            respond(conn, "HTTP/1.1 200 OK", [], b"done")
    elif name == "redirect":
        code = int(query.get("code", "302"))
        respond(conn, "HTTP/1.1 %d Redirect" % code, ["Location: " + query.get("to", "/")], b"")
    elif name == "postclose":
        pass  # the body was read; close without a word
    elif name == "status":
        code = int(query.get("code", "200"))
        respond(conn, "HTTP/1.1 %d Status" % code, [], b"status %d" % code)
    elif name == "range416":
        ranges = [line.split(b":", 1)[1].strip() for line in head.split(b"\r\n")[1:]
                  if line.split(b":", 1)[0].strip().lower() == b"range"]
        if ranges and ranges[-1] != b"bytes=0-":
            respond(conn, "HTTP/1.1 416 Range Not Satisfiable", [], b"")
        else:
            respond(conn, "HTTP/1.1 200 OK", [], body_bytes(size))
    elif name == "nolengthstall":
        sent = int(query.get("sent", "100"))
        respond(conn, "HTTP/1.1 200 OK", [], body_bytes(sent), length=False)
        stall(conn)
    elif name == "form":
        answer_form(conn, head, body)
    elif name == "formauth":
        key = query.get("id", "")
        with FORM_LOCK:
            FORM_REQUESTS[key] = FORM_REQUESTS.get(key, 0) + 1
            requests = FORM_REQUESTS[key]
        expected = b"Basic " + base64.b64encode(b"brivo:secret")
        if header_value(head, b"authorization") != expected:
            respond(conn, "HTTP/1.1 401 Unauthorized",
                    ['WWW-Authenticate: Basic realm="Upload"'], b"credentials needed")
        else:
            answer_form(conn, head, body, ["requests %d" % requests])
    else:
        respond(conn, "HTTP/1.1 404 Not Found", [], b"no such scenario")


def serve(conn):
    try:
        handle(conn)
    except OSError:
        pass
    finally:
        try:
            conn.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        conn.close()


def main():
    server = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(64)
    print(server.getsockname()[1], flush=True)
    while True:
        conn, _ = server.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
