#include <cstdio>

int main() {
    std::puts("Tidewater: the application shell is not built yet; run scripts/test for the test suite.");
    return 0;
}
