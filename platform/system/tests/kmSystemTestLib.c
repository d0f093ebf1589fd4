/* A tiny plugin-shaped library for the loader tests. */
int kmTestValue = 42;

int kmTestTwice(int x) {
    return 2 * x;
}
