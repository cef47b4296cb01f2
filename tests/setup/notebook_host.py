"""The installer's host program with the notebook that it shows on a virtual screen, asked about its widgets and
driven with xdotool, and what the notebook wrote to the data sources' file."""

import configparser
import os
import subprocess

# A value for every row that both notebooks show, none of them the row's initial value; the passwords in clear text.
STORED_IN_BOTH = {
    "Description": "description1", "ApplicationUsingThreads": "0", "IANAAppCodePage": "11",
    "FetchTSWTZasTimestamp": "1", "ReportCodePageConversionErrors": "2", "LoginTimeout": "22", "QueryTimeout": "7",
    "EnableBulkLoad": "1", "BulkLoadFieldDelimiter": "bulkLoadFieldDelimiter1",
    "BulkLoadRecordDelimiter": "bulkLoadRecordDelimiter1", "BulkBinaryThreshold": "39", "BulkCharacterThreshold": "6",
    "BulkLoadBatchSize": "1031", "Pooling": "1", "ConnectionReset": "1", "MaxPoolSize": "107", "MinPoolSize": "7",
    "LogonID": "logonID1", "GSSClient": "gSSClient1", "ValidateServerCertificate": "0", "TrustStore": "trustStore1",
    "TrustStorePassword": "pw-trustStorePassword", "KeyStore": "keyStore1", "KeyStorePassword": "pw-keyStorePassword",
    "KeyPassword": "pw-keyPassword", "HostNameInCertificate": "hostNameInCertificate1", "LoadBalancing": "1",
    "ConnectionRetryCount": "7", "ConnectionRetryDelay": "10", "AlternateServers": "alternateServers1",
    "FailoverMode": "2", "FailoverGranularity": "3", "FailoverPreconnect": "1", "AccountingInfo": "accountingInfo1",
    "ApplicationName": "applicationName1", "ClientHostName": "clientHostName1", "ClientUser": "clientUser1",
    "ProgramID": "programID1",
}
SECRETS = ("TrustStorePassword", "KeyStorePassword", "KeyPassword")


class NotebookHost:
    """Runs the host with installer files of its own in `folder`, the driver `library` found beside its setup library,
    and the notebook's window titled `title`. The host answers each question on a line of its own; a driver's command
    may write lines of its own in between."""

    def __init__(self, screen, folder, host, window_close, title, library, arguments, cwd=None):
        self.window_close = window_close
        self.env = dict(os.environ, DISPLAY=screen.display, ODBCSYSINI=folder, ODBCINI=os.path.join(folder, "odbc.ini"),
                        HOME=folder, LD_LIBRARY_PATH=os.path.dirname(library))
        self.process = subprocess.Popen([host, *arguments], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                        env=self.env, cwd=cwd)
        self.window = self.xdotool("search", "--sync", "--name", title).split()[0]

    def xdotool(self, *arguments):
        return subprocess.run(["xdotool", *arguments], check=True, capture_output=True, text=True, env=self.env,
                              timeout=60).stdout

    def answer(self, question, name):
        """The host's answer to the question about the widget, from the answer's first word on."""
        self.process.stdin.write(f"{question} {name}\n")
        self.process.stdin.flush()
        while True:
            line = self.process.stdout.readline()
            if not line:
                return ""
            for marker in (f"{question} {name}", f"none {name}"):
                # Behind a line of the command's that has no line end yet.
                at = line.find(marker)
                rest = line[at + len(marker):] if at >= 0 else None
                if rest is not None and (rest.strip() == "" or rest.startswith(" ")):
                    return line[at:].rstrip("\n")

    def ask(self, question, name):
        return self.answer(question, name).split()

    def wait_for(self, name):
        """Asks until the widget is shown, and answers where: x, y, width and height. The dialogs appear while the
        host answers."""
        for _ in range(600):
            answer = self.ask("where", name)
            if answer and answer[0] == "where":
                return [int(number) for number in answer[-4:]]
            subprocess.run(["sleep", "0.05"])
        self.process.kill()
        raise AssertionError(f"{name} never appeared")

    def click(self, name):
        x, y, width, height = self.wait_for(name)
        self.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def type_into(self, name, text):
        self.click(name)
        self.xdotool("key", "--clearmodifiers", "End")
        self.xdotool("type", "--delay", "10", text)

    def choose(self, name, downs):
        """Opens a drop-down list, moves down its items and takes the one reached."""
        self.click(name)
        self.xdotool("key", *["Down"] * downs, "space")

    def text(self, name):
        self.wait_for(name)
        return self.answer("text", name)[len(f"text {name} "):]

    def message(self, title):
        """The text of the message dialog shown, which must have this title."""
        text = self.text("Message")
        self.xdotool("search", "--sync", "--onlyvisible", "--name", f"^{title}$")
        return text

    def clipped(self, title):
        """The captions of the shown window of that title that show less than their whole text. The dialogs appear
        while the host answers."""
        for _ in range(100):
            answer = self.answer("clipped", title)
            if answer.startswith("clipped "):
                return answer[len(f"clipped {title} "):].split("|")[1:]
            subprocess.run(["sleep", "0.05"])
        raise AssertionError(f"no window titled {title} is shown")

    def window_titled(self, title):
        return self.xdotool("search", "--sync", "--onlyvisible", "--name", f"^{title}$").split()[0]

    def sensitive(self, name):
        return self.ask("sensitive", name)[-1] == "1"

    def turn_to(self, page):
        return int(self.ask("page", page)[-1])

    def close(self):
        """As a window manager closes the window."""
        subprocess.run([self.window_close, self.window], check=True, env=self.env, timeout=30)

    def result(self):
        self.process.stdin.close()
        out = self.process.stdout.read()
        self.process.stdout.close()
        self.process.wait(timeout=60)
        return [line for line in out.splitlines() if line.startswith("result=")]


def data_sources(folder):
    parser = configparser.RawConfigParser(strict=False)
    parser.optionxform = str
    parser.read(os.path.join(folder, "odbc.ini"))
    return parser


def entries(folder, name):
    """The keys of the data source in the order in which they were written, with their values."""
    lines, inside = [], False
    with open(os.path.join(folder, "odbc.ini"), encoding="latin-1") as file:
        for line in file:
            line = line.strip()
            if line.startswith("["):
                inside = line == f"[{name}]"
            elif inside and "=" in line:
                key, value = line.split("=", 1)
                lines.append((key.strip(), value.strip()))
    return lines


def expect_typed_password_kept(test, open_notebook, folder, name_field, security_page):
    """A password typed on the Security page of a new data source "secret" shows as asterisks, is stored in the
    driver's scrambled form, and stays the same when the data source is opened again and saved."""
    dialog = open_notebook("add", "DSN=")
    dialog.type_into(name_field, "secret")
    dialog.turn_to(security_page)
    dialog.choose("cbEncryptMethodSectab", 1)
    dialog.type_into("txtTrustStorePwdSecTab", "pa;ss")
    test.assertEqual(dialog.text("txtTrustStorePwdSecTab"), "*****")
    dialog.click("btnOK")
    test.assertEqual(dialog.result(), ["result=1"])
    stored = dict(entries(folder, "secret"))["TrustStorePassword"]
    test.assertRegex(stored, "^\xff[0-9A-F]{20}$")
    again = open_notebook("configure", "DSN=secret")
    again.turn_to(security_page)
    test.assertEqual(again.text("txtTrustStorePwdSecTab"), "*****")
    again.click("btnOK")
    test.assertEqual(again.result(), ["result=1"])
    test.assertEqual(dict(entries(folder, "secret"))["TrustStorePassword"], stored)


def store(folder, name, driver, library, values):
    """Writes the data source `name` of the driver `driver` with the values, as the only one in the file."""
    with open(os.path.join(folder, "odbc.ini"), "w", encoding="latin-1") as file:
        file.write(f"[ODBC Data Sources]\n{name}={driver}\n[{name}]\nDriver={library}\n")
        file.writelines(f"{key}={value}\n" for key, value in values.items())


def expect_every_stored_value_kept(test, open_notebook, folder, driver, library, stored_only_here):
    """A data source that holds a value for every row of every page, those of both notebooks and those of this one
    alone, opened and closed with OK unchanged, keeps every value. The passwords are stored in clear text, which the
    first save turns into the driver's scrambled form; a second save keeps that form too."""
    stored = {**STORED_IN_BOTH, **stored_only_here}
    store(folder, "everything", driver, library, stored)
    saved = []
    for _ in range(2):
        dialog = open_notebook("configure", "DSN=everything")
        dialog.click("btnOK")
        test.assertEqual(dialog.result(), ["result=1"])
        saved.append(dict(entries(folder, "everything")))
    first, second = saved
    test.assertEqual({key: first.get(key) for key in stored if key not in SECRETS},
                     {key: value for key, value in stored.items() if key not in SECRETS})
    for key in SECRETS:
        test.assertRegex(first.get(key, ""), "^\xff[0-9A-F]+$", key)
    test.assertEqual(first["Driver"], library)
    # The table holds every key that the notebook writes, so a row added later is not left out of it.
    test.assertEqual(sorted(first), sorted([*stored, "Driver"]))
    test.assertEqual(second, first)


def expect_overlong_clear_password_asked_again(test, open_notebook, folder, driver, library, security_page):
    """A stored clear-text key password of 300 characters, more than its scrambled form holds: OK says that it must
    be typed again and writes nothing; typed again, OK writes the data source with it in the scrambled form."""
    store(folder, "long", driver, library, {"EncryptionMethod": "1", "KeyPassword": "k" * 300})
    dialog = open_notebook("configure", "DSN=long")
    dialog.click("btnOK")
    test.assertEqual(dialog.message("Error"), "The data source holds a key password of more than 244 characters, "
                     "which cannot be kept. Type it again, with at most 244 characters.")
    dialog.click("OK")
    test.assertEqual(dict(entries(folder, "long"))["KeyPassword"], "k" * 300, "nothing was written")
    dialog.turn_to(security_page)
    dialog.type_into("txtKeyPasswordSectab", "short")
    test.assertEqual(dialog.text("txtKeyPasswordSectab"), "*****")
    dialog.click("btnOK")
    test.assertEqual(dialog.result(), ["result=1"])
    test.assertRegex(dict(entries(folder, "long"))["KeyPassword"], "^\xff[0-9A-F]{20}$")


def expect_every_caption_whole(test, dialog, title, bulk_titles):
    """No caption of any page of the notebook, nor of the three dialogs of its Bulk page (each of which must bear its
    title), shows less than its whole text."""
    clipped = {title: dialog.clipped(title)}
    for button, bulk_title in zip(("loadTable", "verifyData", "exportTable"), bulk_titles):
        dialog.turn_to("tabfrmbulk")
        dialog.click(button)
        clipped[bulk_title] = dialog.clipped(bulk_title)
        subprocess.run([dialog.window_close, dialog.window_titled(bulk_title)], check=True, env=dialog.env, timeout=30)
        dialog.wait_for("tabfrmbulk")
    test.assertEqual({name: captions for name, captions in clipped.items() if captions}, {})
    dialog.close()
    test.assertEqual(dialog.result(), ["result=1"])


def expect_test_connect_names_the_dialog_library(test, dialog):
    """Test Connect of a data source that stores no password: the driver would ask for it in the connect dialog, whose
    library is not installed here, and the message names the library and why it could not be loaded."""
    dialog.click("btnTestConnect")
    message = dialog.message("Test Connect")
    test.assertIn("libVHmbackw.so", message)
    test.assertIn("could not be loaded", message)
    dialog.click("OK")
    dialog.close()


def expect_long_message_wrapped(test, dialog):
    """The message dialog shown breaks its text into lines that a person reads without turning their head."""
    x, y, width, height = dialog.wait_for("Message")
    test.assertLessEqual(width, 420)
    test.assertGreater(height, 30, "more than one line")
