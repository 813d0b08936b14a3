"""Prints the messages of a Maildir folder as JSON, decoded by Python's email package.

For each message in delivery order: the envelope (X-MailFrom, X-RcptTo, which aiosmtpd's
Mailbox handler adds), the raw header lines, the decoded subject and the decoded text body with
its line breaks as CR LF (the canonical form of text; the Maildir file keeps LF only).
"""

import email
import email.policy
import json
import mailbox
import os
import sys


def main():
    folder = sys.argv[1]
    box = mailbox.Maildir(folder, factory=None, create=False)
    keys = sorted(box.keys(), key=lambda k: (os.path.getmtime(os.path.join(folder, box._lookup(k))), k))
    out = []
    for key in keys:
        raw = box.get_bytes(key)
        message = email.message_from_bytes(raw, policy=email.policy.default)
        body = message.get_content() if message.get_content_maintype() == "text" else ""
        out.append({
            "mail_from": str(message.get("X-MailFrom", "")),
            "rcpt_to": [r.strip() for r in str(message.get("X-RcptTo", "")).split(",") if r.strip()],
            "headers": [[name, value] for name, value in message.raw_items()],
            "subject": str(message.get("Subject", "")),
            "body": body.replace("\r\n", "\n").replace("\n", "\r\n"),
        })
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
