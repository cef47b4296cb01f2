"""A stand-in Oracle server for the tests: README.md."""
