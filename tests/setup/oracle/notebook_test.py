"""Adds and changes Oracle data sources through the installer library, which calls the driver's ConfigDSN, on a
virtual screen: types and clicks through the notebook and reads back what was written."""

import configparser
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from virtual_screen import VirtualScreen  # noqa: E402

HOST, DRIVER, WINDOW_CLOSE, SERVERS = sys.argv[1:5]
del sys.argv[1:]

TITLE = "Oracle data source"


class Installer:
    """The host program with the dialog that it shows, in a folder of installer files of its own."""

    def __init__(self, screen, folder, request, *attributes):
        self.screen = screen
        self.env = dict(os.environ, DISPLAY=screen.display, ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"),
                        HOME=folder, LD_LIBRARY_PATH=os.path.dirname(DRIVER))
        self.process = subprocess.Popen([HOST, request, "Oracle", *attributes], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True, env=self.env)
        self.window = self.xdotool("search", "--sync", "--name", TITLE).split()[0]

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], check=True, capture_output=True, text=True, env=self.env,
                              timeout=30).stdout

    def ask(self, question, name):
        self.process.stdin.write(f"{question} {name}\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().split()

    def wait_for(self, name):
        """Asks until the widget is shown; the dialogs appear while the host answers."""
        for _ in range(300):
            answer = self.ask("where", name)
            if answer[0] == "where":
                return [int(number) for number in answer[2:]]
            subprocess.run(["sleep", "0.05"])
        self.fail_with(f"{name} never appeared")

    def fail_with(self, text):
        self.process.kill()
        raise AssertionError(text)

    def click(self, name):
        x, y, width, height = self.wait_for(name)
        self.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def type_into(self, name, text):
        self.click(name)
        self.xdotool("key", "--clearmodifiers", "End")
        self.xdotool("type", "--delay", "10", text)

    def text(self, name):
        self.wait_for(name)
        self.process.stdin.write(f"text {name}\n")
        self.process.stdin.flush()
        return self.process.stdout.readline().rstrip("\n").split(" ", 2)[2]

    def sensitive(self, name):
        return self.ask("sensitive", name)[2] == "1"

    def turn_to(self, page):
        self.ask("page", page)

    def close(self):
        """As a window manager closes the window."""
        subprocess.run([WINDOW_CLOSE, self.window], check=True, env=self.env, timeout=30)

    def result(self):
        self.process.stdin.close()
        out = self.process.stdout.read()
        self.process.wait(timeout=30)
        return [line for line in out.splitlines() if line.startswith("result=")]


def data_sources(folder):
    parser = configparser.RawConfigParser(strict=False)
    parser.optionxform = str
    parser.read(os.path.join(folder, "odbc.ini"))
    return parser


def entries(folder, name):
    """The keys of the data source in the order in which they were written, with their values."""
    lines, inside = [], False
    with open(os.path.join(folder, "odbc.ini")) as file:
        for line in file:
            line = line.strip()
            if line.startswith("["):
                inside = line == f"[{name}]"
            elif inside and "=" in line:
                key, value = line.split("=", 1)
                lines.append((key.strip(), value.strip()))
    return lines


class OracleNotebook(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        with open(os.path.join(self.folder, "odbcinst.ini"), "w") as file:
            file.write(f"[Oracle]\nDriver={DRIVER}\nSetup={DRIVER}\n")
        open(os.path.join(self.folder, "odbc.ini"), "w").close()
        self.screen = VirtualScreen().__enter__()

    def tearDown(self):
        self.screen.__exit__()

    def installer(self, request, *attributes):
        return Installer(self.screen, self.folder, request, *attributes)

    def test_an_empty_name_is_refused_and_nothing_is_written(self):
        dialog = self.installer("add", "DSN=")
        self.assertEqual(dialog.text("tabGeneral"), "General")
        self.assertEqual(dialog.wait_for("tabMorawp")[2:], [440, 455])
        dialog.click("btnOK")
        self.assertTrue(dialog.text("Message").startswith("Give the data source a name"))
        dialog.click("OK")
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])
        self.assertEqual(data_sources(self.folder).sections(), [])

    def test_a_default_save_writes_every_key_and_a_second_changes_only_what_changed(self):
        dialog = self.installer("add", "DSN=")
        dialog.type_into("txtowpDSN", "ora1")
        dialog.click("btnOK")
        self.assertEqual(dialog.result(), ["result=1"])
        first = entries(self.folder, "ora1")
        self.assertEqual(len(first), 79)
        self.assertEqual(first[0], ("Driver", DRIVER))
        values = dict(first)
        self.assertEqual(values["BulkLoadBatchSize"], "1024")
        self.assertEqual(values["EncryptionLevel"], "0")
        self.assertEqual(values["DataIntegrityTypes"], "MD5,SHA1")
        self.assertEqual(values["Description"], "Oracle")
        self.assertEqual(data_sources(self.folder)["ODBC Data Sources"]["ora1"], "Oracle")

        with open(os.path.join(self.folder, "odbc.ini"), "a") as file:
            file.write("Custom=kept ; as is\n")
        again = self.installer("configure", "DSN=ora1")
        again.type_into("txtport", "1521")
        again.click("btnOK")
        self.assertEqual(again.result(), ["result=1"])
        second = entries(self.folder, "ora1")
        changed = [(before, after) for before, after in zip(first, second) if before != after]
        self.assertEqual(changed, [(("PortNumber", ""), ("PortNumber", "1521"))])
        self.assertEqual(second[79:], [("Custom", "kept ; as is")])

    def test_a_typed_host_disables_the_tns_group_and_sid_and_service_exclude_each_other(self):
        dialog = self.installer("add", "DSN=")
        dialog.type_into("txthost", "db.example")
        self.assertFalse(dialog.sensitive("txtservername"))
        self.assertFalse(dialog.sensitive("txttnsnames"))
        dialog.type_into("txtsid", "ORCL")
        self.assertFalse(dialog.sensitive("txtservname"))
        self.assertTrue(dialog.sensitive("txtsid"))
        dialog.click("btnCancel")
        self.assertEqual(dialog.result(), ["result=1"])
        self.assertEqual(data_sources(self.folder).sections(), [])

    def test_closing_the_notebook_through_the_window_manager_is_cancel(self):
        dialog = self.installer("add", "DSN=")
        dialog.type_into("txtowpDSN", "closed")
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])
        self.assertEqual(data_sources(self.folder).sections(), [])

    def test_the_load_dialog_derives_its_file_names_and_closing_it_is_cancel(self):
        dialog = self.installer("add", "DSN=")
        dialog.turn_to("frmbulk")
        dialog.click("loadTable")
        self.assertEqual(dialog.text("field8"), "4294967295")
        self.assertEqual(dialog.text("field9"), "2048")
        dialog.type_into("field1", "/data/emp.txt")
        self.assertEqual(dialog.text("field2"), "/data/emp.xml")
        self.assertEqual(dialog.text("field3"), "/data/emp.log")
        load = dialog.xdotool("search", "--name", "Load a table from a file").split()[0]
        subprocess.run([WINDOW_CLOSE, load], check=True, env=dialog.env, timeout=30)
        self.assertEqual(dialog.ask("where", "field1")[0], "none")
        # Shown again, it shows what the settings hold.
        dialog.click("loadTable")
        self.assertEqual(dialog.text("field1"), "/data/emp.txt")
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])

    def stored(self, name, port):
        with open(os.path.join(self.folder, "odbc.ini"), "w") as file:
            file.write(f"[ODBC Data Sources]\n{name}=Oracle\n[{name}]\nDriver={DRIVER}\nHostName=127.0.0.1\n"
                       f"PortNumber={port}\nSID=ORCL\nLogonID=scott\nPassword=tiger\n")

    def test_test_connect_saves_then_connects_and_shows_the_outcome(self):
        server = subprocess.Popen([sys.executable, "-m", "oracle", "--plain"], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, PYTHONPATH=SERVERS))
        try:
            host, port = server.stdout.readline().split()
            self.stored("live", port)
            dialog = self.installer("configure", "DSN=live")
            dialog.click("btnTestConnect")
            self.assertEqual(dialog.text("Message"), "The connection was made: the data source works.")
            dialog.click("OK")
            dialog.close()
            self.assertEqual(dialog.result(), ["result=1"])
        finally:
            server.kill()
            server.wait()

    def test_a_failed_test_connect_shows_the_drivers_message(self):
        self.stored("dead", 1)
        dialog = self.installer("configure", "DSN=dead")
        dialog.click("btnTestConnect")
        message = dialog.text("Message")
        self.assertIn("127.0.0.1", message)
        dialog.click("OK")
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])


if __name__ == "__main__":
    unittest.main()
