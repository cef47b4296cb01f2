"""Runs T-SQL against the tables and writes the tokens of the reply."""
