"""A web client of the REST entry commands, as a browser application would drive them.

Usage: rest_entries_client.py BASE_URL USER PASSWORD DATABASE_ID FOLDER_ID OLD_ENTRY_ID REPORT

Logs in, lists the databases and the folder, adds an entry to the folder, searches for it,
reads it, changes it, moves it to the top, deletes OLD_ENTRY_ID, and lists the top again. Every
step's answer goes into REPORT as JSON: {"step": {"status", "error", "body"}}; the steps stop at
the first transport failure.
"""

import json
import sys

import requests


def main():
    base, user, password, db, folder, old_entry, report_path = sys.argv[1:8]
    report = {}
    session = requests.Session()

    def record(step, response):
        # Answers carry their JSON with the frame's content type; the default body is HTML.
        body = None
        if response.status_code == 200 and response.text.lstrip().startswith(("{", "[")):
            body = response.json()
        error = ""
        if response.status_code != 200:
            try:
                error = json.loads(response.reason).get("error", "")
            except ValueError:
                error = response.reason
        report[step] = {"status": response.status_code, "error": error, "body": body}
        return body

    login = session.get(base + "/v1.0/login", headers={"user": user, "pass": password}, timeout=30)
    answer = record("login", login)
    if login.status_code != 200 or answer is None:
        sys.exit("log-in failed: %d %s %s" % (login.status_code, login.reason, login.headers))
    token = answer["access_token"]
    session.headers["Authorization"] = "Bearer " + token

    def call(step, command, params, body=None):
        if body is None:
            response = session.get(base + "/v1.0/" + command, params=params, timeout=30)
        else:
            response = session.post(base + "/v1.0/" + command, params=params, data=json.dumps(body), timeout=30)
        return record(step, response)

    call("databases", "list", {"db": "undefined"})
    call("folder", "list", {"db": db, "folder": folder})
    added = call("add", "add", {"db": db, "parent": folder},
                 {"name": "web mail", "login": "ann@mail.example", "pass": "first", "url": "https://mail.example",
                  "urls": ["https://webmail.example"], "tans": [{"number": "1", "value": "T-1", "amount": "12.50"}]})
    new_entry = added["fingerprint"]
    call("search", "search", {"db": db, "query": "Mail.Example"})
    read = dict(call("read", "read", {"db": db, "entry": new_entry}))
    read["name"] = "web mail (work)"
    read["pass"] = "second"
    call("modify", "modify", {"db": db, "entry": new_entry}, read)
    call("read again", "read", {"db": db, "entry": new_entry})
    call("move", "move", {"db": db}, {"target": "", "entries": [new_entry]})
    call("delete", "delete", {"db": db}, {"reason": "replaced", "entries": [old_entry]})
    call("bad body", "delete", {"db": db}, ["not", "an", "object"])
    call("top", "list", {"db": db})

    with open(report_path, "w", encoding="utf-8") as out:
        json.dump(report, out)


if __name__ == "__main__":
    main()
