"""Adds and changes NRQ data sources through the installer library, which calls the driver's ConfigDSN, on a virtual
screen: types and clicks through the notebook, binds packages from it and reads back what was written."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
from notebook_host import (NotebookHost, entries, expect_every_caption_whole,  # noqa: E402
                           expect_every_stored_value_kept, expect_overlong_clear_password_asked_again,
                           expect_test_connect_names_the_dialog_library, expect_typed_password_kept)
from virtual_screen import VirtualScreen  # noqa: E402

HOST, DRIVER, WINDOW_CLOSE, SERVERS, FAKE_COMMAND = sys.argv[1:6]
del sys.argv[1:]
sys.path.insert(0, SERVERS)
from drda.derby import Derby, missing  # noqa: E402
from drda.server import Server  # noqa: E402

TITLE = "NRQ data source"
TABS = ["General", "Advanced", "frmbulk", "frmPool", "frmSecurity", "Bind", "Failover", "frmWorkLoad", "AboutForm"]

# A value for every row that only this notebook shows, none of them the row's initial value.
STORED_ONLY_HERE = {
    "IpAddress": "ipAddress1", "TcpPort": "50007", "Location": "location1", "Collection": "collection1",
    "Database": "database1", "AddStringToCreateTable": "addStringToCreateTable1", "AlternateID": "alternateID1",
    "CatalogSchema": "catalogSchema1", "DefaultIsolationLevel": "4", "CharsetFor65535": "charsetFor655351",
    "UseCurrentSchema": "1", "WithHold": "0", "XMLDescribeType": "-4", "PackageNamePrefix": "packageNamePrefix1",
    "CurrentFunctionPath": "currentFunctionPath1", "ConcurrentAccessResolution": "2", "EnableLiteralReplacement": "1",
    "AuthenticationMethod": "8", "EncryptionMethod": "2", "DynamicSections": "207",
    "PackageCollection": "packageCollection1", "PackageOwner": "packageOwner1", "GrantExecute": "0",
    "GrantAuthid": "grantAuthid1",
}


class Installer(NotebookHost):
    """The host program with the dialog that it shows, in a folder of installer files of its own."""

    def __init__(self, screen, folder, request, driver, *attributes):
        super().__init__(screen, folder, HOST, WINDOW_CLOSE, TITLE, DRIVER, [request, driver, *attributes], cwd=folder)


class NrqNotebook(unittest.TestCase):
    maxDiff = None

    def setUp(self):
        self.folder = tempfile.mkdtemp()
        with open(os.path.join(self.folder, "odbcinst.ini"), "w") as file:
            file.write(f"[NRQ]\nDriver={DRIVER}\nSetup={DRIVER}\n")
            # A driver library without the package command, behind the NRQ driver's setup.
            file.write(f"[Other]\nDriver=libm.so.6\nSetup={DRIVER}\n")
            # A package command that returns the number that the data-source name is.
            file.write(f"[Fake]\nDriver={FAKE_COMMAND}\nSetup={DRIVER}\n")
        open(os.path.join(self.folder, "odbc.ini"), "w").close()
        self.screen = VirtualScreen().__enter__()

    def tearDown(self):
        self.screen.__exit__()

    def installer(self, request, *attributes, driver="NRQ"):
        return Installer(self.screen, self.folder, request, driver, *attributes)

    def stored(self, name, *lines, driver="NRQ"):
        with open(os.path.join(self.folder, "odbc.ini"), "w") as file:
            file.write(f"[ODBC Data Sources]\n{name}={driver}\n[{name}]\nDriver={DRIVER}\n" + "".join(
                line + "\n" for line in lines))

    def test_nine_tabs_and_location_against_database(self):
        dialog = self.installer("add", "DSN=")
        self.assertEqual([dialog.turn_to("tab" + tab) for tab in TABS], list(range(1, 10)))
        self.assertEqual(dialog.text("tabBind"), "Bind")
        dialog.turn_to("General")
        dialog.type_into("txtlocname", "LOC1")
        self.assertFalse(dialog.sensitive("txtdbname"))
        self.assertTrue(dialog.sensitive("txtcolname"))
        dialog.xdotool("key", "BackSpace", "BackSpace", "BackSpace", "BackSpace")
        self.assertTrue(dialog.sensitive("txtdbname"))
        dialog.type_into("txtdbname", "SAMPLE")
        self.assertFalse(dialog.sensitive("txtlocname"))
        self.assertFalse(dialog.sensitive("txtcolname"))
        dialog.type_into("txtnrqDSN", "closed")
        # Closing through the window manager is Cancel: nothing is written and the installer goes on.
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])
        self.assertEqual(entries(self.folder, "closed"), [])

    def test_every_caption_is_whole_and_the_bulk_dialogs_bear_their_own_titles(self):
        expect_every_caption_whole(self, self.installer("add", "DSN="), TITLE,
                                   ["Load an NRQ table from a file", "Verify a file against an NRQ table",
                                    "Export an NRQ table to a file"])

    def test_a_file_data_source_shows_its_name_read_only(self):
        file = os.path.join(self.folder, "mine.dsn")
        dialog = self.installer("file", file, "DSN=")
        self.assertEqual(dialog.text("txtnrqDSN"), file)
        self.assertFalse(dialog.sensitive("txtnrqDSN"))
        dialog.click("btnOK")
        self.assertEqual(dialog.result(), ["result=1"])
        with open(file) as written:
            self.assertIn("TcpPort=50000", written.read().replace(" ", ""))

    def test_a_default_save_writes_the_initial_values(self):
        dialog = self.installer("add", "DSN=")
        dialog.type_into("txtnrqDSN", "nrq1")
        dialog.click("btnOK")
        self.assertEqual(dialog.result(), ["result=1"])
        written = entries(self.folder, "nrq1")
        self.assertEqual(written[0], ("Driver", DRIVER))
        self.assertEqual(len(written), 63)
        values = dict(written)
        for key, value in [("TcpPort", "50000"), ("DefaultIsolationLevel", "1"), ("WithHold", "1"),
                           ("IpAddress", "localhost"), ("GrantExecute", "1"), ("XMLDescribeType", "-10")]:
            self.assertEqual(values[key], value, key)

    def test_stored_values_and_keys_without_a_field_survive_and_every_page_is_saved(self):
        self.stored("kept", "DefaultIsolationLevel=7", "XMLDescribeType=-4", "BulkLoadFieldDelimiter=|",
                    "BulkLoadRecordDelimiter=#", "Custom=kept ; as is", "Trace=1")
        dialog = self.installer("configure", "DSN=kept")
        dialog.turn_to("frmPool")
        dialog.click("tgPooling")
        dialog.turn_to("Failover")
        self.assertFalse(dialog.sensitive("cbFailoverGranularity"))
        dialog.choose("cbFailoverMode", 2)
        self.assertTrue(dialog.sensitive("cbFailoverGranularity"))
        dialog.click("tgFailoverPreconnect")
        dialog.turn_to("frmbulk")
        self.assertEqual(dialog.text("fieldDelimiterText"), "|")
        dialog.click("enableBulkLoad")
        dialog.type_into("batchSizeText", "5")
        dialog.click("btnOK")
        self.assertEqual(dialog.result(), ["result=1"])
        values = dict(entries(self.folder, "kept"))
        for key, value in [("DefaultIsolationLevel", "1"), ("XMLDescribeType", "-4"), ("BulkLoadFieldDelimiter", "|"),
                           ("BulkLoadRecordDelimiter", "#"), ("Custom", "kept ; as is"), ("Trace", "1"),
                           ("Pooling", "1"), ("FailoverMode", "2"), ("FailoverPreconnect", "1"),
                           ("EnableBulkLoad", "1"), ("BulkLoadBatchSize", "10245")]:
            self.assertEqual(values.get(key), value, key)
        self.assertEqual(entries(self.folder, "kept")[-2:], [("Custom", "kept ; as is"), ("Trace", "1")])

    def test_a_data_source_that_stores_every_row_keeps_every_value(self):
        expect_every_stored_value_kept(self, self.installer, self.folder, "NRQ", DRIVER, STORED_ONLY_HERE)

    def test_a_stored_clear_password_too_long_to_keep_is_asked_for_again(self):
        expect_overlong_clear_password_asked_again(self, self.installer, self.folder, "NRQ", DRIVER, "frmSecurity")

    def bind(self, dialog):
        dialog.turn_to("Bind")
        dialog.click("btnnrqmodBind")
        dialog.wait_for("txtmodusername")

    def test_bind_asks_for_a_user_name_then_for_a_password(self):
        self.stored("asks", "LogonID=tester")
        dialog = self.installer("configure", "DSN=asks")
        self.bind(dialog)
        self.assertEqual(dialog.text("txtmodusername"), "TESTER")
        dialog.click("txtmodusername")
        dialog.xdotool("key", "End", *["BackSpace"] * 6)
        dialog.type_into("txtmodpwd", "secret")
        dialog.click("btnModLogin")
        self.assertEqual(dialog.message("Error"), "Give the user name under which the packages are bound.")
        dialog.click("OK")
        self.assertEqual(dialog.ask("where", "txtmodusername")[0], "none")
        self.bind(dialog)
        dialog.click("btnModLogin")
        self.assertEqual(dialog.message("Error"), "Give the password of the user who binds the packages.")
        dialog.click("OK")
        # Closing the logon dialog through the window manager is its Cancel.
        self.bind(dialog)
        logon = dialog.xdotool("search", "--sync", "--onlyvisible", "--name", "^Login$").split()[0]
        subprocess.run([WINDOW_CLOSE, logon], check=True, env=dialog.env, timeout=30)
        for _ in range(600):
            if dialog.ask("where", "txtmodusername")[0] == "none":
                break
            subprocess.run(["sleep", "0.05"])
        self.assertEqual(dialog.ask("where", "txtmodusername")[0], "none")
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])

    def test_a_driver_without_the_package_command_is_reported(self):
        self.stored("other", "LogonID=tester", driver="Other")
        dialog = self.installer("configure", "DSN=other", driver="Other")
        self.bind(dialog)
        dialog.type_into("txtmodpwd", "x")
        dialog.click("btnModLogin")
        self.assertTrue(dialog.message("Error").startswith("The driver cannot bind packages"))
        dialog.click("OK")
        dialog.close()
        self.assertEqual(dialog.result(), ["result=1"])

    def test_every_result_but_0_shows_in_the_error_dialog(self):
        for result, title in (("0", "Bind"), ("1", "Error"), ("-1", "Error")):
            with self.subTest(result=result):
                self.stored(result, "LogonID=tester", driver="Fake")
                dialog = self.installer("configure", f"DSN={result}", driver="Fake")
                self.bind(dialog)
                dialog.type_into("txtmodpwd", "x")
                dialog.click("btnModLogin")
                self.assertTrue(dialog.message(title).startswith("createPackage -uid uid=TESTER -pwd pwd=x"))
                dialog.click("OK")
                dialog.close()
                self.assertEqual(dialog.result(), ["result=1"])

    def test_bind_creates_the_packages_on_the_server_and_shows_a_failure_as_an_error(self):
        server = Server()
        try:
            self.stored("bound", f"IpAddress={server.host}", f"TcpPort={server.port}", "Database=TESTDB",
                        "LogonID=tester", "DynamicSections=2")
            with open(os.path.join(self.folder, "pack.txt"), "w") as file:
                file.write("a user's own file\n")
            dialog = self.installer("configure", "DSN=bound")
            self.bind(dialog)
            dialog.type_into("txtmodpwd", "Stand-in 1")
            dialog.click("btnModLogin")
            self.assertEqual(dialog.message("Bind"), "Packages created and bound.")
            dialog.click("OK")
            self.bind(dialog)
            dialog.type_into("txtmodpwd", "wrong")
            dialog.click("btnModLogin")
            self.assertTrue(dialog.message("Error").startswith("Package creation failed!:"))
            dialog.click("OK")
            dialog.close()
            self.assertEqual(dialog.result(), ["result=1"])
            with open(os.path.join(self.folder, "pack.txt")) as file:
                self.assertEqual(file.read(), "a user's own file\n")
        finally:
            server.stop()

    def test_a_typed_password_is_stored_in_the_drivers_form_and_read_back(self):
        expect_typed_password_kept(self, self.installer, self.folder, "txtnrqDSN", "frmSecurity")

    def test_a_value_holding_a_semicolon_reaches_the_driver_whole(self):
        password = "pa;ss}{word"
        server = Server(password=password)
        try:
            self.stored("semi", f"IpAddress={server.host}", f"TcpPort={server.port}", "Database=TESTDB",
                        "LogonID=tester", f"Password={password}", "ValidatePackage=0")
            dialog = self.installer("configure", "DSN=semi")
            dialog.click("btnTestConnect")
            self.assertEqual(dialog.message("Test Connect"), "The connection was made: the data source works.")
            dialog.click("OK")
            dialog.close()
            self.assertEqual(dialog.result(), ["result=1"])
        finally:
            server.stop()

    def test_test_connect_without_a_stored_password_says_why_it_cannot_ask_for_one(self):
        server = Server()
        try:
            self.stored("nopass", f"IpAddress={server.host}", f"TcpPort={server.port}", "Database=TESTDB",
                        "LogonID=tester", "ValidatePackage=0")
            expect_test_connect_names_the_dialog_library(self, self.installer("configure", "DSN=nopass"))
        finally:
            server.stop()

    def test_test_connect_reaches_derby_through_the_driver_manager(self):
        reason = missing()
        if reason:
            self.skipTest(reason)
        with Derby() as derby:
            self.stored("derby", f"IpAddress={derby.host}", f"TcpPort={derby.port}", "Database=TESTDB",
                        "LogonID=TESTER", "Password=Stand-in 1", "ValidatePackage=0", "FloatingPointParameters=0")
            dialog = self.installer("configure", "DSN=derby")
            dialog.click("btnTestConnect")
            self.assertEqual(dialog.message("Test Connect"), "The connection was made: the data source works.")
            dialog.click("OK")
            dialog.close()
            self.assertEqual(dialog.result(), ["result=1"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
