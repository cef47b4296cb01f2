"""A stand-in for SQL Server: strict and faithful on the wire, with as much T-SQL as tests need."""
