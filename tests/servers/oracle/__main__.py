"""python3 -m oracle [--plain] [setting=value]...

Serves until its standard input ends. With --plain there is no control channel, and it prints "host port" once.
"""

import sys

from standin.control import main

from . import control
from .server import Server

main(Server, control.serve, sys.argv[1:])
