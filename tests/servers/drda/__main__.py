"""python3 -m drda [setting=value]...

The scripted DRDA server. It announces "listening host=... port=... interrupt=..." and obeys the control channel
(control.py) until its standard input ends.
"""

import sys

from . import control
from .server import Server


def main(arguments):
    server = Server(**dict(argument.split("=", 1) for argument in arguments))
    first = [("listening", {"host": server.host, "port": server.port, "interrupt": server.interrupt_port})]
    control.serve(control.ServerCommands(server), first, sys.stdin, sys.stdout)
    server.stop()


main(sys.argv[1:])
