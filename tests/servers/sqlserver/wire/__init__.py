"""The TDS protocol: packets, requests, tokens and the forms of values."""
