"""Run inside a fresh network namespace, where nothing listens on 127.0.0.1:5432: starts the
binary there, asks for the home page and an article page, and prints the replies as JSON."""

import json

from private_db import loopback_up
from support import PLAIN_TEMPLATES, Server, get


def main():
    loopback_up()
    replies = {}
    with Server({f"web/tpl/{n}": t for n, t in PLAIN_TEMPLATES.items()}):
        for target in ["/", "/1/x", "/nope"]:
            reply = get(target)
            replies[target] = {"status": reply.status, "body": reply.body,
                               "type": reply.header("Content-Type")}
    print(json.dumps(replies))


if __name__ == "__main__":
    main()
