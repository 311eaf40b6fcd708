"""A mail server on 127.0.0.1 for the tests: keeps what it receives, as JSON.

Usage: smtp_sink.py DIR MODE [USER PASSWORD]
MODE: plain; starttls (the server requires STARTTLS); tls (TLS from the start); reject
(answers 550 to every recipient). With USER and PASSWORD it requires that login.
Prints the port, then serves until it is ended or two minutes have passed. Each message
goes to DIR/message-N.json: the envelope, the headers decoded, and each part's type and text.
A TLS mode writes DIR/ca.pem, the certificate the client must trust."""

import asyncio
import email
import email.header
import email.policy
import json
import logging
import os
import ssl
import subprocess
import sys
import warnings

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword


def certificate(folder):
    key = os.path.join(folder, "key.pem")
    cert = os.path.join(folder, "ca.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "1", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


class Handler:
    def __init__(self, folder, reject):
        self.folder = folder
        self.reject = reject
        self.count = 0

    async def handle_RCPT(self, server, session, envelope, address, options):
        if self.reject:
            return f"550 5.1.1 <{address}>: no such mailbox here"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        parts = []
        for part in message.walk():
            if part.is_multipart():
                parts.append({"type": part.get_content_type()})
            else:
                parts.append({"type": part.get_content_type(),
                              "charset": part.get_content_charset(),
                              "encoding": part.get("Content-Transfer-Encoding", ""),
                              "text": part.get_content()})
        self.count += 1
        record = {
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "tls": server.transport.get_extra_info("ssl_object") is not None,
            "login": session.authenticated,
            "headers": {k: str(v) for k, v in message.items()},
            "raw": envelope.content.decode("ascii", "replace"),
            "parts": parts,
        }
        path = os.path.join(self.folder, f"message-{self.count}.json")
        with open(path + ".part", "w", encoding="utf-8") as f:
            json.dump(record, f, ensure_ascii=False)
        os.replace(path + ".part", path)
        return "250 Message accepted for delivery"


def main():
    # A login without TLS is what the plain mode is for.
    warnings.simplefilter("ignore")
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    folder, mode = sys.argv[1], sys.argv[2]
    user, password = (sys.argv[3].encode(), sys.argv[4].encode()) if len(sys.argv) > 4 else (None, None)

    def authenticator(server, session, envelope, mechanism, data):
        ok = isinstance(data, LoginPassword) and data.login == user and data.password == password
        return AuthResult(success=ok, handled=False)

    context = certificate(folder) if mode in ("starttls", "tls") else None
    handler = Handler(folder, mode == "reject")

    def make():
        return SMTP(handler, hostname="sink.test", authenticator=authenticator if user else None,
                    auth_required=user is not None, auth_require_tls=mode == "starttls",
                    tls_context=context if mode == "starttls" else None,
                    require_starttls=mode == "starttls")

    loop = asyncio.new_event_loop()
    server = loop.run_until_complete(loop.create_server(
        make, "127.0.0.1", 0, ssl=context if mode == "tls" else None))
    print(server.sockets[0].getsockname()[1], flush=True)
    loop.call_later(120, loop.stop)
    loop.run_forever()


if __name__ == "__main__":
    main()
