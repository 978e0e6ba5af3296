"""Stands in for the quillmoss client started by ruvo.run: register, click, print what it saw, exit."""

import asyncio
import json
import sys

from fake_client import FakeClient


async def main(args):
    client = await FakeClient.connect(args[0])
    await client.register()
    button = await client.wait_for("Button", content="bye")
    await client.event(button.id, "click")
    text = await client.wait_for("Text", value="bye!")
    await client.close()
    return {"args": args, "text": text.props["value"]}


if __name__ == "__main__":
    record = asyncio.run(asyncio.wait_for(main(sys.argv[1:]), 10))
    print(json.dumps(record), flush=True)
