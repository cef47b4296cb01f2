"""python3 -m oracle [--plain] [setting=value]...

Serves until its standard input ends. With --plain there is no control channel, and it prints "host port" once.
"""

import sys

from . import control
from .server import Server


def main(arguments):
    server = Server(**dict(argument.split("=", 1) for argument in arguments if argument != "--plain"))
    if "--plain" in arguments:
        print(server.host, server.port, flush=True)
        sys.stdin.read()
    else:
        control.serve(server, sys.stdin, sys.stdout)


main(sys.argv[1:])
