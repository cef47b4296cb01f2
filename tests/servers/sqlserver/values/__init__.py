"""Data types, their values and the conversions between them."""
