"""Types and clicks through a page of rows on a virtual screen and reads back what the dialog state holds."""

import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from virtual_screen import VirtualScreen  # noqa: E402

# The host and the window closer, each behind the emulator that runs it where the build is for another machine.
_SEPARATOR = sys.argv.index("--")
HOST = sys.argv[1:_SEPARATOR]
WINDOW_CLOSE = sys.argv[_SEPARATOR + 1:]
del sys.argv[1:]


class RowPage(unittest.TestCase):
    def test_typing_reaches_the_state_and_rules_follow(self):
        with VirtualScreen() as screen:
            host = subprocess.Popen(HOST, stdout=subprocess.PIPE, text=True,
                                    env=dict(os.environ, DISPLAY=screen.display))
            try:
                window = screen.xdotool("search", "--sync", "--name", "RowHost").split()[0]

                def click(x, y):
                    screen.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

                click(300, 22)
                screen.xdotool("type", "--delay", "20", "db.example")
                click(300, 82)
                screen.xdotool("type", "--delay", "20", "a;b")
                click(60, 112)
                click(385, 195)
                out, _ = host.communicate(timeout=30)
            finally:
                host.kill()
            values = dict(line.split("=", 1) for line in out.splitlines())
            self.assertEqual(values["txtHost"], "db.example")
            self.assertEqual(values["enabled.txtTns"], "0")
            self.assertEqual(values["txtPassword"], "a;b")
            self.assertEqual(values["shown.txtPassword"], "***")
            self.assertEqual(values["tgPooling"], "1")
            self.assertEqual(values["enabled.txtMaxPool"], "1")

    def test_closing_the_message_box_through_the_window_manager_acts_as_ok(self):
        with VirtualScreen() as screen:
            host = subprocess.Popen(HOST + ["--message-box"], stdout=subprocess.PIPE, text=True,
                                    env=dict(os.environ, DISPLAY=screen.display))
            try:
                box = screen.xdotool("search", "--sync", "--name", "Messages").split()[0]
                subprocess.run(WINDOW_CLOSE + [box], check=True, env=dict(os.environ, DISPLAY=screen.display),
                               timeout=30)
                out, _ = host.communicate(timeout=30)
            finally:
                host.kill()
            self.assertIn("closed=1", out.splitlines())


if __name__ == "__main__":
    unittest.main()
