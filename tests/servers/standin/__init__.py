"""What the stand-in servers share: the control channel, the recording of their exchanges, the listener and what they
note for the test. It knows no protocol, and shares no code with the drivers."""
