"""A local mail server for tests that need SMTP AUTH, which aiosmtpd's command line lacks.

aiosmtpd's Controller with its Mailbox handler (the messages in a Maildir folder the test reads),
listening on 127.0.0.1; it accepts only the account given and the password from the environment
variable KX_SMTP_PEER_PASSWORD. With --tlscert/--tlskey it requires STARTTLS before AUTH, with
--smtpscert/--smtpskey it speaks TLS from the start. Runs until SIGTERM.
"""

import argparse
import os
import signal
import ssl
import threading

from aiosmtpd.controller import Controller
from aiosmtpd.handlers import Mailbox
from aiosmtpd.smtp import AuthResult, LoginPassword


def server_context(cert, key):
    context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--mailbox", required=True)
    parser.add_argument("--account", required=True)
    parser.add_argument("--tlscert")
    parser.add_argument("--tlskey")
    parser.add_argument("--smtpscert")
    parser.add_argument("--smtpskey")
    args = parser.parse_args()

    account = args.account.encode()
    password = os.environ["KX_SMTP_PEER_PASSWORD"].encode()

    def authenticator(server, session, envelope, mechanism, auth_data):
        ok = isinstance(auth_data, LoginPassword) and auth_data.login == account and auth_data.password == password
        return AuthResult(success=ok, handled=False)

    options = dict(hostname="127.0.0.1", port=args.port, authenticator=authenticator, auth_required=True,
                   auth_require_tls=False)
    if args.tlscert:
        options.update(tls_context=server_context(args.tlscert, args.tlskey), require_starttls=True,
                       auth_require_tls=True)
    if args.smtpscert:
        options.update(ssl_context=server_context(args.smtpscert, args.smtpskey))

    controller = Controller(Mailbox(args.mailbox), **options)
    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    controller.start()
    stop.wait()
    controller.stop()


if __name__ == "__main__":
    main()
