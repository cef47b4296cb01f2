"""The DRDA peers of the tests: the scripted server, the relay in front of Derby, and Derby itself."""
