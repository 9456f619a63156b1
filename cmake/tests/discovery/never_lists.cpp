// Never answers: a test list that hangs.
#include <unistd.h>

int main() {
    for (;;) {
        pause();
    }
}
