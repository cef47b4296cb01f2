// A library for the loader's tests to find.

extern "C" {

[[gnu::visibility("default")]] int twice(int number) {
    return 2 * number;
}

[[gnu::visibility("default")]] int negated(int number) {
    return -number;
}
}
