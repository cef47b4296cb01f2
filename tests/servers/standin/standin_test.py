"""The shared plumbing of the stand-ins: a control channel that survives whatever line a test writes, and a recording
whose pcap file carries every byte in order, however long a write."""

import io
import os
import struct
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from standin import control, recording  # noqa: E402


class _Commands:
    def echo(self, text):
        return control.texts("echo", [text.decode()])

    def fail(self):
        raise ValueError("no such row")


def _answers(lines, **options):
    answers = io.StringIO()
    control.serve(_Commands(), [("listening", {"port": 1})], lines, answers, **options)
    return answers.getvalue().splitlines()


class ControlChannel(unittest.TestCase):
    def test_each_line_has_an_answer_and_the_channel_goes_on(self):
        # An error's text is Python's own but for the command's own fault.
        cases = [
            ("echo text=6869", ["echo", "ok"], None),
            ("fail", ["error"], "no such row"),
            ("nothing", ["error"], None),
            ("__init__", ["error"], "__init__"),
            ("echo text=zz", ["error"], None),
            ("echo colour=6869", ["error"], None),
            ("echo text", ["error"], None),
        ]
        for line, expected, text in cases:
            with self.subTest(line=line):
                answers = _answers(["", line + "\n", "echo text=6f6b\n"])
                self.assertEqual(answers[:2], ["listening port=" + b"1".hex(), "ok"])
                self.assertEqual(answers[-2:], ["echo text=6f6b", "ok"])
                self.assertEqual([answer.split()[0] for answer in answers[2:-2]], expected)
                if text:
                    self.assertEqual(answers[2], "error text=" + text.encode().hex())

    def test_an_error_can_name_its_kind(self):
        answers = _answers(["fail\n"], describe=lambda fault: f"{type(fault).__name__}: {fault}")
        self.assertEqual(answers[-1], "error text=" + b"ValueError: no such row".hex())


def _frames(capture):
    """(source port, destination port, sequence, acknowledged, payload) of each frame."""
    magic, _, _, _, _, _, link = struct.unpack_from("<IHHiIII", capture)
    assert (magic, link) == (0xA1B2C3D4, 101)
    frames, at = [], 24
    while at < len(capture):
        _, _, kept, whole = struct.unpack_from("<IIII", capture, at)
        frame = capture[at + 16:at + 16 + kept]
        assert kept == whole and struct.unpack_from(">H", frame, 2)[0] == len(frame)
        source, destination, sequence, acknowledged = struct.unpack_from(">HHII", frame, 20)
        frames.append((source, destination, sequence, acknowledged, frame[40:]))
        at += 16 + kept
    return frames


class Pcap(unittest.TestCase):
    def test_each_direction_carries_its_bytes_in_order_with_its_sequence_numbers(self):
        long_reply = bytes(range(256)) * 600  # Longer than one IP packet may be.
        writes = [(1, True, b"hello"), (1, False, long_reply), (2, True, b"other"), (1, True, b"again")]
        frames = _frames(recording.pcap(writes, 1521))
        streams = {}
        for source, destination, sequence, acknowledged, payload in frames:
            stream = streams.setdefault((source, destination), bytearray())
            self.assertEqual(sequence, 1 + len(stream))
            self.assertEqual(acknowledged, 1 + len(streams.get((destination, source), b"")))
            stream += payload
        self.assertEqual(streams, {(40001, 1521): b"helloagain", (1521, 40001): long_reply, (40002, 1521): b"other"})
        self.assertGreater(len(frames), len(writes))

    def test_a_recording_keeps_only_what_came_after_its_start(self):
        kept = recording.Recording(1433)
        kept.add(1, True, b"before")
        kept.start()
        kept.add(1, True, b"after")
        kept.add(1, False, b"")
        self.assertEqual([payload for *_, payload in _frames(kept.pcap())], [b"after"])


if __name__ == "__main__":
    unittest.main()
