"""The listening socket of a stand-in, and the threads that serve it. They end with the process."""

import socket
import threading


def listen(host="127.0.0.1", port=0, backlog=64):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    return socket.create_server((host, port), family=family, backlog=backlog)


def accept(listener, connect):
    """Takes connections until the listener is closed. `connect(socket)` gives the function that serves one, if any,
    which runs in a thread of its own."""

    def take():
        while True:
            try:
                connection = listener.accept()[0]
            except OSError:
                return
            serve = connect(connection)
            if serve:
                start_thread(serve)

    start_thread(take)


def start_thread(function, *arguments):
    threading.Thread(target=function, args=arguments, daemon=True).start()
