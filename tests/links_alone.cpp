// Built with one library's objects, all of them, and nothing the library does
// not link itself: linking is the check, so the program has nothing to do.
int main() {
    return 0;
}
