"""What a test can choose about the server, as name=value on the command line or later over the control channel.
README.md says what each setting means."""


class Settings:
    host = "127.0.0.1"
    port = 0
    certificate = ""
    key = ""
    tls = ""

    profile = "11g"
    users = "scott:tiger"
    verifier = ""
    charset = 873
    ncharset = 2000
    charset_flags = 1
    caps = ""
    runtime_caps = ""
    sdu = 8192
    accept_sdu = 0
    tns = 0

    encryption = ""
    integrity = ""
    encryption_level = "accepted"
    integrity_level = "accepted"
    choose_encryption = -1
    choose_integrity = -1
    dh_prime = ""
    dh_generator = "02"
    des_iv = "0000000000000000"
    aes_iv = "00000000000000000000000000000000"

    refuse = ""
    redirect = ""
    redirect_text = ""
    resend = 0
    resend_flags = 0

    external = 0
    kerberos = ""
    ntlm = ""
    log = 1
    answers = ""
    version = 0
    db_time_zone = "+00:00"
    session_time_zone = "+00:00"
    time_zone_region = 0
    editions = "ORA$BASE"
    external_user = "OPS$SCOTT"
    tz_transitions = "00"
    tables = ""
    stream_size = 300
    dictionary = ""
    logon_warning = 0
    session_id = 0
    serial_number = 0
    lob_reads_end_at = -1

    def update(self, values):
        for name, value in values.items():
            if not hasattr(Settings, name):
                raise ValueError(f"no setting {name}")
            setattr(self, name, type(getattr(Settings, name))(value))

    def copy(self):
        copy = Settings()
        copy.__dict__.update(self.__dict__)
        return copy

    def accounts(self):
        pairs = (entry.split(":", 1) for entry in self.users.split(",") if entry)
        return {user.upper(): password for user, password in pairs}
