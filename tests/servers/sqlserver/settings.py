"""What a test can choose about the server, as name=value on the command line or later over the control channel."""


class Settings:
    # Used at start only.
    host = "127.0.0.1"
    port = 0
    instance = ""  # answer the browser protocol for this instance, on a loopback address where its port is free
    collation = "SQL_Latin1_General_CP1_CI_AS"
    setup = ""  # a file of T-SQL to run

    # Logging on.
    user = "tester"  # CREATE LOGIN adds further ones
    password = "Stand-in 1"
    database = "test"
    ntlm = ""  # the one Windows account, as DOMAIN:user:password
    encryption = "available"  # or "required" or "unsupported"; without a certificate it is unsupported
    certificate = ""  # PEM file
    key = ""  # PEM file, unless the key is in the certificate's
    tds = "7.4"  # the highest version spoken
    version = "16.0.1000"
    edition = 3  # SERVERPROPERTY('EngineEdition')
    route = ""  # host:port to which every login is sent on

    # Replies.
    nbcrow = "shorter"  # from TDS 7.3B on, rows with a null bitmap: when "shorter", "always" or "never"
    plp = "known"  # whether a chunked value announces its length, or leaves it "unknown"
    chunk = 8000  # bytes in a chunk of such a value
    attention = "separate"  # the acknowledgement is a message of its own, or "joined" to the reply that it cuts short
    browser = ""  # hexadecimal bytes to send in place of the browser's answer
    log = 1  # 0 keeps no requests, for long runs

    def update(self, values):
        for name, value in values.items():
            setattr(self, name, type(getattr(Settings, name))(value))

    @property
    def version_numbers(self):
        return tuple(int(part) for part in self.version.split("."))
