"""Prints operands with what Python makes of them: a, b, a+b, a-b, a*b, a/b, a%b, exponent, pow(a, exponent, b)."""
import random

random.seed(1)
WIDTH = 2240


def number(words):
    # The extreme words are the ones that make the division correct its estimates.
    extremes = [0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF]
    value = 0
    for _ in range(words):
        value = value << 32 | random.choice(extremes + [random.getrandbits(32)])
    return value % (1 << WIDTH - 2)


for case in range(600):
    longest = 70 if case % 20 == 0 else 6
    a, b = number(random.randint(1, longest)), number(random.randint(1, longest)) or 1
    exponent = random.getrandbits(random.choice([2, 80])) + 1
    values = a, b, a + b, a - b, a * b, a // b, a % b, exponent, pow(a, exponent, b)
    print(*((value % (1 << WIDTH)).to_bytes(WIDTH // 8, "big").lstrip(b"\0").hex() or "00" for value in values))
