"""What the server is: family, version, levels, CCSIDs, logon; README.md lists them."""

FAMILIES = {
    # class name, PRDID prefix, big-endian type definition, takes AES
    "luw": ("QNRQ/LINUX", "SQL", "QTDSQLASC", True),
    "hostra": ("QNRQ", "DSN", "QTDSQL370", False),
    "midra": ("QMD", "QSQ", "QTDSQL400", True),
}

DEFAULTS = {
    "family": "luw", "class": "", "version": "10", "release": "5", "sqlam": "10", "agent": "7", "rdb": "8",
    "cmntcpip": "8", "secmgr": "9", "mechanisms": "3,4,7,9,10,11,13", "aes": "", "byte_order": "", "typdefnam": "",
    "ccsid_sbc": "1208", "ccsid_dbc": "1200", "ccsid_mbc": "1208", "ccsid_xml": "1208", "user": "tester", "password": "Stand-in 1",
    "database": "TESTDB", "secchkcd": "", "keytab": "", "principal": "", "interrupt": "token",
    "encrypt_replies": "auto", "commit_sqlca": "null", "bind_sqlcode": "", "bind_sqlstate": "",
    "catalog": "", "catalog_schema": "", "require_packages": "0",
}


class Settings:
    def __init__(self, values=None):
        self.values = dict(DEFAULTS)
        self.update(values or {})

    def update(self, values):
        for key, value in values.items():
            if key not in DEFAULTS:
                raise ValueError(f"no setting {key!r}")
            self.values[key] = str(value)
        if self.values["family"] not in FAMILIES:
            raise ValueError(f"no family {self.values['family']!r}")

    def copy(self):
        return Settings(self.values)

    def number(self, key):
        return int(self.values[key])

    @property
    def family(self):
        return self.values["family"]

    @property
    def class_name(self):
        return self.values["class"] or FAMILIES[self.family][0]

    @property
    def product_id(self):
        return FAMILIES[self.family][1] + f"{self.number('version'):02d}{self.number('release'):03d}"

    @property
    def release_level(self):
        if self.family == "midra":
            return f"V{self.number('version'):02d}R{self.number('release') // 10:02d}M0"
        return self.product_id

    @property
    def little_endian(self):
        order = self.values["byte_order"] or ("little" if self.family == "luw" else "big")
        if order not in ("little", "big"):
            raise ValueError(f"no byte order {order!r}")
        return order == "little"

    @property
    def type_definition(self):
        if self.values["typdefnam"]:
            return self.values["typdefnam"]
        return "QTDSQLX86" if self.little_endian else FAMILIES[self.family][2]

    @property
    def takes_aes(self):
        if self.values["aes"]:
            return self.values["aes"] == "1"
        return FAMILIES[self.family][3]

    @property
    def mechanisms(self):
        return [int(word) for word in self.values["mechanisms"].split(",") if word]
