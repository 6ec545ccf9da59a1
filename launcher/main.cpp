// corvessa1-launcher: the launcher program.
#include <cstdio>

int main() {
    std::puts("corvessa1-launcher 0.1");
    return 0;
}
