"""Adds and changes Oracle data sources through the installer library, which calls the driver's ConfigDSN, on a
virtual screen: types and clicks through the notebook and reads back what was written."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from notebook_host import (NotebookHost, data_sources, entries, expect_every_caption_whole,  # noqa: E402
                           expect_every_stored_value_kept, expect_long_message_wrapped,
                           expect_overlong_clear_password_asked_again, expect_test_connect_names_the_dialog_library,
                           expect_typed_password_kept)
from virtual_screen import VirtualScreen  # noqa: E402

HOST, DRIVER, WINDOW_CLOSE, SERVERS = sys.argv[1:5]
del sys.argv[1:]

TITLE = "Oracle data source"
TABS = [("General", "General"), ("frmowpadv", "Advanced"), ("frmbulk", "Bulk"), ("frmPool", "Connection pooling"),
        ("frmSecurity", "Security"), ("Advanced Security", "Advanced Security"), ("frmowpperf", "Performance"),
        ("frmowpfailover", "Failover"), ("frmWorkLoad", "Workload"), ("AboutForm", "About")]

# A value for every row that only this notebook shows, none of them the row's initial value.
STORED_ONLY_HERE = {
    "HostName": "hostName1", "PortNumber": "portNumber1", "SID": "sID1", "ServiceName": "serviceName1",
    "ServerName": "serverName1", "TNSNamesFile": "tNSNamesFile1", "EditionName": "editionName1",
    "LocalTimeZoneOffset": "localTimeZoneOffset1", "EnableTimestampWithTimeZone": "1",
    "DefaultLongDataBuffLen": "1031", "CatalogOptions": "1", "EnableDescribeParam": "1", "ProcedureRetResults": "1",
    "DescribeAtPrepare": "1", "EnableNcharSupport": "1", "ReportRecycleBin": "1", "EnableServerResultCache": "1",
    "TimestampEscapeMapping": "1", "ServerType": "2", "InitializationString": "initializationString1",
    "BulkLoadOptions": "130", "AuthenticationMethod": "5", "EncryptionMethod": "5", "EncryptionLevel": "3",
    "EncryptionTypes": "AES256,AES128,3DES112,RC4_40", "DataIntegrityLevel": "3", "DataIntegrityTypes": "MD5",
    "ArraySize": "60007", "LockTimeOut": "6", "WireProtocolMode": "2", "UseCurrentSchema": "0",
    "CatalogIncludesSynonyms": "0", "EnableScrollableCursors": "0", "EnableStaticCursorsForLongData": "1",
    "CachedCursorLimit": "39", "CachedDescLimit": "7", "LoadBalanceTimeout": "7", "Action": "action1",
    "ClientID": "clientID1", "Module": "module1",
}


class Installer(NotebookHost):
    """The host program with the dialog that it shows, in a folder of installer files of its own."""

    def __init__(self, screen, folder, request, *attributes):
        # A file data source: "file" FILE, then the attributes.
        driver = ["Oracle"] if request != "file" else ["Oracle", attributes[0]]
        attributes = attributes if request != "file" else attributes[1:]
        super().__init__(screen, folder, HOST, WINDOW_CLOSE, TITLE, DRIVER, [request, *driver, *attributes])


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
        self.assertEqual([dialog.text("tab" + form) for form, _ in TABS], [caption for _, caption in TABS])
        self.assertEqual([dialog.turn_to("tab" + form) for form, _ in TABS], list(range(1, 11)))
        self.assertEqual(dialog.wait_for("vadidori")[2:], [450, 530])
        self.assertEqual(dialog.wait_for("tabMorawp")[2:], [440, 455])
        dialog.turn_to("tabGeneral")
        dialog.click("btnOK")
        self.assertTrue(dialog.text("Message").startswith("Give the data source a name. The name is empty"))
        expect_long_message_wrapped(self, dialog)
        dialog.click("OK")
        # The notebook stays and takes the pointer: typing, and a tab clicked turns its page.
        dialog.type_into("txthost", "h1")
        self.assertEqual(dialog.text("txthost"), "h1")
        dialog.click("tabfrmowpadv")
        self.assertTrue(self.shown_within(dialog, "txtInitString"))
        self.assertFalse(self.shown_within(dialog, "txthost"))
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])
        self.assertEqual(data_sources(self.folder).sections(), [])

    def test_every_caption_is_whole_on_every_page_and_bulk_dialog(self):
        expect_every_caption_whole(self, self.installer("add", "DSN="), TITLE,
                                   ["Load a table from a file", "Verify a file against a table",
                                    "Export a table to a file"])

    def test_a_name_changed_twice_leaves_only_the_last_listed(self):
        with open(os.path.join(self.folder, "odbc.ini"), "w") as file:
            file.write(f"[ODBC Data Sources]\nfirst=Oracle\nother=Oracle\n[first]\nDriver={DRIVER}\nHostName=h\n"
                       f"[other]\nDriver={DRIVER}\n")
        dialog = self.installer("configure", "DSN=first")
        for name, button in (("second", "btnApply"), ("third", "btnOK")):
            dialog.click("txtowpDSN")
            dialog.xdotool("key", "--clearmodifiers", "End", *["BackSpace"] * 8)
            dialog.xdotool("type", "--delay", "10", name)
            dialog.click(button)
        self.assertEqual(dialog.result(), ["result=1"])
        stored = data_sources(self.folder)
        self.assertEqual(dict(stored["ODBC Data Sources"]), {"other": "Oracle", "third": "Oracle"})
        self.assertEqual(stored.sections(), ["ODBC Data Sources", "other", "third"])
        self.assertEqual(stored["third"]["HostName"], "h")

    def test_a_stored_clear_password_too_long_to_keep_is_asked_for_again(self):
        expect_overlong_clear_password_asked_again(self, self.installer, self.folder, "Oracle", DRIVER,
                                                   "tabfrmSecurity")

    def test_a_data_source_that_stores_every_row_keeps_every_value(self):
        expect_every_stored_value_kept(self, self.installer, self.folder, "Oracle", DRIVER, STORED_ONLY_HERE)

    def shown_within(self, dialog, name):
        """Whether the widget lies inside the notebook's shell, as one on the page shown does."""
        left, top, width, height = dialog.wait_for("vadidori")
        x, y, _, _ = dialog.wait_for(name)
        return left <= x < left + width and top <= y < top + height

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

    def test_a_file_data_source_shows_its_name_read_only(self):
        file = os.path.join(self.folder, "mine.dsn")
        dialog = self.installer("file", file, "DSN=")
        self.assertEqual(dialog.text("txtowpDSN"), file)
        self.assertFalse(dialog.sensitive("txtowpDSN"))
        dialog.click("btnOK")
        self.assertEqual(dialog.result(), ["result=1"])
        with open(file) as written:
            self.assertIn("BulkLoadBatchSize=1024", written.read().replace(" ", ""))

    def test_the_security_fields_lie_inside_their_frames(self):
        dialog = self.installer("add", "DSN=")
        dialog.turn_to("tabfrmSecurity")
        for frame, fields in (("frameAuthentication", ["txtUserNameSectab", "cbAuthMethodSectab", "txtGssLibSectab"]),
                              ("frameEncryption", ["cbEncryptMethodSectab", "txtTrustStorePwdSecTab",
                                                   "txtHostNameCertSectab"])):
            left, top, width, height = dialog.wait_for(frame)
            for field in fields:
                x, y, w, h = dialog.wait_for(field)
                self.assertLessEqual(x + w, left + width, field)
                self.assertLessEqual(y + h, top + height, field)
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])

    def test_a_typed_password_is_stored_in_the_drivers_form_and_kept(self):
        expect_typed_password_kept(self, self.installer, self.folder, "txtowpDSN", "tabfrmSecurity")

    def test_a_stored_secret_that_does_not_decode_ends_in_the_out_of_memory_dialog(self):
        with open(os.path.join(self.folder, "odbc.ini"), "w", encoding="latin-1") as file:
            file.write(f"[ODBC Data Sources]\nbroken=Oracle\n[broken]\nDriver={DRIVER}\nKeyPassword=\xffZZZZ\n")
        dialog = self.installer("configure", "DSN=broken")
        self.assertEqual(dialog.message("Error"), "There is not enough memory to go on with the setup.")
        dialog.click("OK")
        self.assertEqual(dialog.result(), ["result=0"])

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

    def stored(self, name, port, password="tiger"):
        with open(os.path.join(self.folder, "odbc.ini"), "w") as file:
            file.write(f"[ODBC Data Sources]\n{name}=Oracle\n[{name}]\nDriver={DRIVER}\nHostName=127.0.0.1\n"
                       f"PortNumber={port}\nSID=ORCL\nLogonID=scott\nPassword={password}\n")

    def server(self, *settings):
        """The stand-in Oracle server, and its port."""
        server = subprocess.Popen([sys.executable, "-m", "oracle", "--plain", *settings], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, text=True, env=dict(os.environ, PYTHONPATH=SERVERS))
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        return server.stdout.readline().split()[1]

    def certificates(self, password):
        """A server certificate for 127.0.0.1 from an authority of the test's own, and a trust store of the authority
        that opens with the password."""
        def openssl(*arguments):
            subprocess.run(["openssl", *arguments], check=True, capture_output=True, cwd=self.folder, timeout=60)
        for key in ("ca.key", "server.key"):
            openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", key)
        openssl("req", "-x509", "-subj", "/CN=Test authority", "-key", "ca.key", "-out", "ca.pem")
        openssl("pkey", "-in", "server.key", "-pubout", "-out", "server.pub")
        with open(os.path.join(self.folder, "server.ext"), "w") as file:
            file.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n")
        openssl("x509", "-new", "-subj", "/CN=localhost", "-force_pubkey", "server.pub", "-CA", "ca.pem", "-CAkey",
                "ca.key", "-days", "30", "-extfile", "server.ext", "-out", "server.pem")
        openssl("pkcs12", "-export", "-nokeys", "-in", "ca.pem", "-passout", f"pass:{password}", "-out", "trust.p12")
        return [os.path.join(self.folder, name) for name in ("server.pem", "server.key", "trust.p12")]

    def connects_outside_the_dialog(self, name):
        """Whether an application connects with the data source as saved, through the driver manager."""
        env = dict(os.environ, ODBCSYSINI=self.folder, ODBCINI=os.path.join(self.folder, "odbc.ini"), HOME=self.folder)
        run = subprocess.run([HOST, "connect", name, "scott", "tiger"], capture_output=True, text=True, env=env,
                             timeout=60)
        return "connected=1" in run.stdout.splitlines()

    def test_a_typed_trust_store_password_is_what_the_driver_opens_the_store_with(self):
        certificate, key, store = self.certificates("pa;ss")
        port = self.server(f"certificate={certificate}", f"key={key}")
        self.stored("tls", port)
        with open(os.path.join(self.folder, "odbc.ini"), "a") as file:
            file.write(f"EncryptionMethod=1\nTrustStore={store}\n")
        self.assertFalse(self.connects_outside_the_dialog("tls"), "the store does not open without its password")
        dialog = self.installer("configure", "DSN=tls")
        dialog.turn_to("tabfrmSecurity")
        dialog.type_into("txtTrustStorePwdSecTab", "pa;ss")
        dialog.click("btnOK")
        self.assertEqual(dialog.result(), ["result=1"])
        self.assertTrue(dict(entries(self.folder, "tls"))["TrustStorePassword"].startswith("\xff"))
        self.assertTrue(self.connects_outside_the_dialog("tls"))

    def test_a_value_holding_a_semicolon_reaches_the_driver_whole(self):
        password = "pa;ss}{word"
        self.stored("semi", self.server(f"users=scott:{password}"), password)
        dialog = self.installer("configure", "DSN=semi")
        dialog.click("btnTestConnect")
        self.assertEqual(dialog.message("Test Connect"), "The connection was made: the data source works.")
        dialog.click("OK")
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])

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

    def test_the_bulk_tab_exports_verifies_and_loads_against_the_server(self):
        # A table of the server's that the export reads, the verification describes and the load fills.
        tables = os.path.join(self.folder, "tables.json")
        with open(tables, "w") as file:
            json.dump({"T": {"columns": [{"name": "ID", "type": 2, "precision": 10},
                                         {"name": "NAME", "type": 1, "size": 40}],
                             "rows": [["1", "Ada"], ["2", "Bob"]]}}, file)
        answers = os.path.join(self.folder, "answers.json")
        with open(answers, "w") as file:
            json.dump({text: {"table": "T"} for text in ("SELECT * FROM T", "SELECT * FROM T WHERE 0=1",
                                                         'SELECT * FROM "SCOTT"."T"')}, file)
        server = subprocess.Popen([sys.executable, "-m", "oracle", "--plain", f"tables={tables}", f"answers={answers}"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                  env=dict(os.environ, PYTHONPATH=SERVERS))
        try:
            host, port = server.stdout.readline().split()
            self.stored("bulk", port)
            data = os.path.join(self.folder, "emp.txt")
            dialog = self.installer("configure", "DSN=bulk")
            dialog.turn_to("frmbulk")
            dialog.click("exportTable")
            dialog.type_into("field0", "T")
            dialog.type_into("field1", data)
            self.assertEqual(dialog.text("field2"), os.path.join(self.folder, "emp.log"))
            dialog.click("OK")
            self.assertEqual(dialog.text("msgText"), "The table was exported.")
            dialog.click("OK")
            with open(data) as file:
                exported = file.read()
            self.assertIn("Ada", exported)
            self.assertIn("Bob", exported)

            # The other dialogs show the table and the files that the export named.
            dialog.click("verifyData")
            self.assertEqual(dialog.text("field0"), "T")
            self.assertEqual(dialog.text("field1"), os.path.join(self.folder, "emp.xml"))
            dialog.click("OK")
            self.assertEqual(dialog.text("msgText"), "The data file matches the table.")
            dialog.click("OK")

            dialog.click("loadTable")
            self.assertEqual(dialog.text("field1"), data)
            dialog.click("OK")
            self.assertEqual(dialog.text("msgText"), "The table was loaded.")
            dialog.click("OK")
            dialog.close()
            self.assertEqual(dialog.result(), ["result=1"])
        finally:
            server.kill()
            server.wait()

    def test_test_connect_without_a_stored_password_says_why_it_cannot_ask_for_one(self):
        self.stored("nopass", self.server(), "")
        expect_test_connect_names_the_dialog_library(self, self.installer("configure", "DSN=nopass"))

    def test_a_failed_test_connect_shows_the_drivers_message(self):
        self.stored("dead", 1)
        dialog = self.installer("configure", "DSN=dead")
        dialog.click("btnTestConnect")
        message = dialog.text("Message")
        self.assertIn("127.0.0.1", message)
        # Closed through the window manager, the message is gone as after its OK, and the notebook goes on.
        shown = dialog.xdotool("search", "--sync", "--onlyvisible", "--name", "^Test Connect$").split()[0]
        subprocess.run([WINDOW_CLOSE, shown], check=True, env=dialog.env, timeout=30)
        dialog.type_into("txtport", "2")
        self.assertEqual(dialog.text("txtport"), "12")
        self.assertEqual(dialog.ask("where", "Message")[0], "none")
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])


if __name__ == "__main__":
    unittest.main()
