// The usagi program: windowed, or headless for tests and automation.
#include <cstdio>

#include "stage/Log.h"

int main(int, char**) {
    stage::Log::write("usagi: engine not yet wired");
    return 0;
}
