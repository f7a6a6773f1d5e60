// The program whose build makes the tests' precompiled header (see test/CMakeLists.txt); it is
// never run.
int main() {
    return 0;
}
